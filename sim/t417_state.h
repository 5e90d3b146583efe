#pragma once
// What the simulated module holds: its protocol phase and every register the host can set.

#include <array>
#include <cstdint>

#include "dac_timer.h"

namespace kestovan::sim {

enum class Phase {
    start,             // 300 baud, just reset: answers the reset byte, awaits a rate request
    rate_index,        // the rate request code came; the rate index is next
    echo,              // at the new rate, echoing test bytes until a 0
    mode_block,        // taking the four frames of the mode-register block
    scan_setup,        // signed on for scanning: taking the five frames of the scan set-up block
    operating,         // taking command frames
    warm_start_block,  // after a warm start: taking the two control-register frames
    scanning,          // streaming scan data until a stop frame, the cancel byte or a reset
};

struct ScanSetup {
    std::array<uint8_t, 3> interval{};       // low, middle, high byte of the interval code
    std::array<uint8_t, 6> channel_codes{};  // per channel: start code * 16 + end code
    bool ready = false;  // a set-up block came after a sign-on for scanning: scans may start
};

struct ModuleState {
    Phase phase = Phase::start;
    // Converter control register: gain and standby; word length, polarity and filter code bits
    // 10-8; filter code bits 7-0.
    uint8_t control_high = 0;
    uint8_t control_mid = 0;
    uint8_t control_low = 0;
    uint8_t averaging_exponent = 0;
    uint8_t averaging_aux = 0;
    uint8_t mode_option = 0;
    bool live_mode = true;  // false after a sign-on for scanning
    // Last channel select: input in bits 6-4, output enable in bit 3 (or a control code in bits
    // 3-0 for a single-channel scan).
    uint8_t channel_byte = 0;
    // Bit 3 of the last command 1, a timer access included: the DAC outputs are driven while it
    // is set.
    bool outputs_enabled = false;
    uint8_t digital_output = 0;
    uint8_t digital_inputs = 0xA5;
    DacTimer timer;
    ScanSetup scan;
    // Sum modulo 256 of the bytes sent since the rate request or the last checksum reply.
    uint8_t checksum = 0;
};

}  // namespace kestovan::sim
