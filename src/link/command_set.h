#pragma once
// The T417 command set in one place: the bytes the program sends and the tokens it expects back.
// The names of the module's error codes are with the error report (program/error_codes.h).

namespace kestovan::command {

// Single bytes, sent unframed.
inline constexpr int master_reset = 0;  // also the sign-on probe and the end of the echo phase
inline constexpr int reset_answer = 3;
inline constexpr int cancel = 133;  // answered by 133
inline constexpr int baud_request = 136;

// Frames below 128 set outputs and registers and are never answered.
inline constexpr int select_channel = 1;  // channel * 16 + DAC enable, or a timer register
inline constexpr int digital_output = 2;
inline constexpr int averaging = 4;
inline constexpr int timer_byte = 7;

// Requests; each answered first by its own code as a token.
inline constexpr int digital_inputs = 128;
inline constexpr int digital_inputs_data = 76;
inline constexpr int conversion = 129;
inline constexpr int offset_calibration = 130;
inline constexpr int full_scale_calibration = 131;
inline constexpr int warm_start = 132;
inline constexpr int version = 134;
inline constexpr int checksum = 135;
inline constexpr int checksum_data = 1;
inline constexpr int scan_normal = 137;
inline constexpr int scan_stop = 138;
inline constexpr int scan_single_channel = 139;
inline constexpr int scan_self_calibration = 140;

// A Normal or Self-Calibration scan lies between these two bytes; the last scan of a run is
// followed by the stop command's code, the end scan token.
inline constexpr int scan_frame_start = 240;
inline constexpr int scan_frame_end = 15;
inline constexpr int end_scan_token = scan_stop;

// Mode-register block, fourth frame: second byte 1 for the live readout, 0 for a scan.
inline constexpr int live_operation = 1;
inline constexpr int scan_operation = 0;

}  // namespace kestovan::command
