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

// Rounding to the nearest integer, halves to the even neighbour.
long round_half_even(double value);

}  // namespace kestovan
