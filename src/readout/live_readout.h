#pragma once
// The live readout: one reading line per conversion, command keys acting at once.

#include "program/program.h"

namespace kestovan {

// Signs on, checks the module's version and reads until Esc; returns to the serial menu after
// the master reset.
void live_readout(Program& p);

}  // namespace kestovan
