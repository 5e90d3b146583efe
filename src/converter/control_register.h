#pragma once
// The converter's 24-bit control register, sent as three bytes, and what follows from it.

#include "program/program_state.h"

namespace kestovan {

// The sample rate used in place of one that gives no usable filter code.
inline constexpr float fallback_sample_rate = 10.0f;

// Quantises the sample rate, then builds control_reg_high/mid/low from the settings.
void encode_control_register(ProgramState& s);
// Snaps sample_rate to filter_clock / a whole filter code; sets control_reg_low and the filter
// bits of control_reg_mid (the whole byte), then refreshes reply_timeout.
void quantise_sample_rate(ProgramState& s);

// The gain code of the control register for `gain`: halved until 1, rounding halves to the even
// neighbour, so 1, 2, 4, ..., 128 give 0 to 7, and a gain between them (3, from a file) gets the
// code of a neighbour.
int gain_code(int gain);
// The gain the converter works at with that code: 4 for a gain of 3.
int gain_in_force(int gain);

// Rounding to the nearest integer, halves to the even neighbour.
long round_half_even(double value);

}  // namespace kestovan
