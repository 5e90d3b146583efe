#pragma once
// The live readout's noise statistics over a window of readings.

#include "program/program_state.h"

namespace kestovan {

// A new window starts: the readings so far no longer count.
void restart_statistics(ProgramState& s);

}  // namespace kestovan
