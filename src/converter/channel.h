#pragma once
// The two single settings sent apart from the control register: the channel byte (input and
// DAC enable) and the averaging exponent.

#include "program/program.h"

namespace kestovan {

// Command 1 with channel * 16 + dac_enable_bit, then a fresh statistics window.
void select_channel(Program& p);
// Command 4 with averaging_exponent; refreshes averaging_factor and reply_timeout.
void send_averaging(Program& p);
// Swaps the DAC enable bit and sends it with the channel byte.
void toggle_dac_enable(Program& p);

}  // namespace kestovan
