#pragma once
// The numbers of the scan settings: the three values of scan_type, and the two halves of a code
// byte: an element of channel_codes holds a channel's start control code in its high four bits
// and its end code in the low four; single_channel_code holds the channel and its one code.

#include <cstdint>

#include "program/program_state.h"

namespace kestovan {

// scan_type, also the index into scan_type_names.
inline constexpr int16_t single_channel_scan = 0;
inline constexpr int16_t normal_scan = 1;
inline constexpr int16_t self_calibration_scan = 2;
inline constexpr int scan_types = 3;

// Channels 0-5 take part in a scan; inputs 6 and 7 are the converter's references.
inline constexpr int scan_channels = 6;

// The halves of a code byte, each taken rounded down, as the module reads the byte.
constexpr int start_code(int codes) {
    return codes >> 4;
}
constexpr int end_code(int codes) {
    return codes & 15;
}
constexpr int16_t code_byte(int start, int end) {
    return static_cast<int16_t>(start * 16 + end);
}

// channel_points from channel_codes (0 for a skipped channel, whose end lies below its start),
// and their sum, scan_points_total.
void count_points(ProgramState& s);

}  // namespace kestovan
