#pragma once
// One-step setting changes made by the command keys. None sends anything: the caller sends
// the register with a warm start where the converter must see the change.

#include "program/program_state.h"

namespace kestovan {

void toggle_polarity(ProgramState& s);
void toggle_word_length(ProgramState& s);
void toggle_standby(ProgramState& s);
void next_gain(ProgramState& s);
// Only the swap of the enable bit; toggle_dac_enable() of converter/channel.h also sends it.
void swap_dac_enable_bit(ProgramState& s);
// bytes_per_reading and word_bits from word_length_code: any nonzero code is a 24-bit word.
void derive_word_length(ProgramState& s);

}  // namespace kestovan
