#pragma once
// The two DAC outputs, made by the module's interval timer: counter 0 sets the period, counters
// 1 (DAC A) and 2 (DAC B) the output levels.

#include "program/program.h"

namespace kestovan {

// Programs all three counters and sets both outputs near 0 V (after the first sign-on).
void dac_setup(Program& p);
// The control word of dac_counter, then its count.
void program_dac_counter(Program& p);
// dac_count into dac_counter, low byte then high byte.
void load_dac_count(Program& p);

enum class DacOutput { a, b };
// The output's count for dac_volts, kept within the timer's range, loaded into its counter; the
// volts it stands for into dac_a_volts or dac_b_volts.
void set_dac_output(Program& p, DacOutput output);
// As set_dac_output, but the counter's control word goes first: for a timer that may not have
// been set up since the module's power-up.
void program_dac_output(Program& p, DacOutput output);

}  // namespace kestovan
