#pragma once
// The bytes of the line protocol as the module sees them: single bytes, frame codes, error
// codes and the sizes of the data blocks.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestovan::sim::wire {

inline constexpr int start_baud = 300;
// Rate index of the rate request to line rate.
inline constexpr std::array<int, 6> rates = {9600, 4800, 2400, 1200, 600, 300};

// Single bytes outside frames.
inline constexpr uint8_t reset_byte = 0;
inline constexpr uint8_t reset_answer = 3;
inline constexpr uint8_t rate_request = 136;
inline constexpr uint8_t cancel_byte = 133;

// Frame codes.
enum Code : uint8_t {
    select = 1,
    digital_output = 2,
    averaging = 4,
    timer_byte = 7,
    digital_inputs = 128,
    conversion = 129,
    offset_calibration = 130,
    full_scale_calibration = 131,
    warm_start = 132,
    version = 134,
    checksum = 135,
    scan_normal = 137,
    scan_stop = 138,
    scan_single_channel = 139,
    scan_self_calibration = 140,
};
inline constexpr uint8_t first_request = 128;  // codes from here on are answered

// Error codes, sent where the host expects a token.
inline constexpr uint8_t error_checksum = 1;      // a frame's third byte is not its sum
inline constexpr uint8_t error_pending = 2;       // a request while a conversion is under way
inline constexpr uint8_t error_drdy = 4;          // a conversion asked of a converter in standby
inline constexpr uint8_t error_baud = 6;          // a rate index outside 0-5
inline constexpr uint8_t error_data_request = 9;  // a code the module does not know
inline constexpr uint8_t error_scan = 10;  // a scan command out of place, a request while scanning

// The scan data stream: Normal and Self-Calibration scans are framed, the run ends with a token.
inline constexpr uint8_t scan_start_marker = 240;
inline constexpr uint8_t scan_end_marker = 15;
inline constexpr uint8_t end_scan_token = 138;
// The interval timer ticks this often at 9600 baud, half as often at each lower rate.
inline constexpr double interval_ticks_per_second_at_9600 = 4882.8125;

inline constexpr size_t frame_size = 3;
inline constexpr size_t mode_block_size = 4 * frame_size;
inline constexpr size_t scan_setup_size = 5 * frame_size;
inline constexpr size_t warm_start_block_size = 2 * frame_size;

}  // namespace kestovan::sim::wire
