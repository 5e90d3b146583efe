#pragma once
// The two DAC outputs, made by the module's interval timer: counter 0 sets the period, counters
// 1 (DAC A) and 2 (DAC B) the output levels.

#include "program/program.h"

namespace kestovan {

// Programs all three counters and sets both outputs near 0 V (after the first sign-on).
void dac_setup(Program& p);
// The period counter's control word and its period of dac_full_scale counts. Always the same
// mode and period, so it may be sent again at any time: the outputs keep their levels.
void program_dac_period(Program& p);
// The control word of dac_counter, then its count.
void program_dac_counter(Program& p);
// dac_count into dac_counter, low byte then high byte.
void load_dac_count(Program& p);

enum class DacOutput { a, b };
// The output's count for dac_volts, kept within the timer's range, loaded into its counter; the
// volts it stands for into dac_a_volts or dac_b_volts.
void set_dac_output(Program& p, DacOutput output);
// As set_dac_output, but the output's counter is programmed whole (its control word, then the
// count), so the output is right after the module's power-up as well. The other output's counter
// is left alone.
void program_dac_output(Program& p, DacOutput output);
// The volts an output gives for the whole count its counter holds.
float dac_output_volts(const ProgramState& s, DacOutput output, int count);

}  // namespace kestovan
