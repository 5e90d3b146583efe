#pragma once
// The DAC screen (key "Z"): both output voltages, and a new voltage typed for either.

#include "program/program.h"

namespace kestovan {

void dac_screen(Program& p);

}  // namespace kestovan
