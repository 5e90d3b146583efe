#pragma once
// The live readout's extremes and its noise statistics over a window of readings.

#include "program/program_state.h"

namespace kestovan {

// volts_max and volts_min follow reading_volts.
void track_max_min(ProgramState& s);
// volts_max = -5, volts_min = 5, so the next reading replaces both.
void reset_max_min(ProgramState& s);
// Stores reading_count in the window; a full window gives stat_deviation and starts again.
void update_statistics(ProgramState& s);
// A new window starts: the readings so far no longer count.
void restart_statistics(ProgramState& s);
// Bits lost to noise: the number of binary digits of the whole part of stat_deviation.
void compute_noise_bits(ProgramState& s);

// Everything a reading line shows of the count just read: its volts, the extremes and the
// noise statistics, in that order.
void evaluate_reading(ProgramState& s);

}  // namespace kestovan
