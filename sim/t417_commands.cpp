// The command set of the operating module: setting frames, requests and the conversions and
// calibrations they start.

#include <cmath>

#include "t417_module.h"
#include "t417_wire.h"

namespace kestovan::sim {

namespace {

constexpr double filter_clock = 19531.25;  // 10 MHz / 512: sample rate = clock / filter code

// Bits 7 and 2 of a select byte route it to the DAC timer; bits 1-0 then name the register.
constexpr uint8_t timer_select_bits = 0x84;
// Applies to every select byte: each select sets or clears outputs-enabled, whichever register it
// routes to.
constexpr uint8_t output_enable_bit = 0x08;
constexpr uint8_t standby_bit = 0x01;
// word24 and unipolar are bits of control_mid; standby is a bit of control_high.
constexpr uint8_t word24_bit = 0x80;
constexpr uint8_t unipolar_bit = 0x10;
// A calibration converts three filter periods before its reading.
constexpr int calibration_periods = 3;

// The input is bits 6-4 of the channel byte: 0x35 gives input 3.
int input_of(uint8_t channel_byte) {
    return (channel_byte >> 4) & 7;
}

}  // namespace

using namespace wire;

// Sends the token and then the reading with control code 0. Only conversions advance
// conversions_served_ and the garble count; calibrations advance neither.
void T417Module::finish_job() {
    job_.active = false;
    if (job_.token == conversion) ++conversions_served_;
    send_token(job_.token);
    send_reading(job_.input, 0, job_.token == conversion);
}

void T417Module::execute(uint8_t code, uint8_t data) {
    // While a job runs, codes at or above first_request are refused with error_pending, and codes
    // below it still apply.
    if (code >= first_request && job_.active) {
        send(error_pending);
        return;
    }
    switch (code) {
        case select:
            state_.outputs_enabled = (data & output_enable_bit) != 0;
            // Both bits 7 and 2 must be set: 0x86 selects timer register 2, while 0x80 is stored
            // as the channel byte.
            if ((data & timer_select_bits) == timer_select_bits) {
                state_.timer.select(data & 3);
            } else {
                state_.channel_byte = data;
            }
            break;
        case digital_output:
            state_.digital_output = data;
            break;
        case averaging:
            state_.averaging_exponent = data;
            break;
        case timer_byte:
            state_.timer.write(data);
            break;
        case digital_inputs:
            send_token(code);
            send(state_.digital_inputs);
            break;
        case conversion:
            // Converts on the input named by the channel byte of the last select.
            start_job(code, input_of(state_.channel_byte), conversion_seconds());
            break;
        case offset_calibration:
        case full_scale_calibration:
            // The calibration converts on the input its data byte selects.
            state_.channel_byte = data;
            start_job(code, input_of(data),
                      calibration_periods * filter_period() + conversion_seconds());
            break;
        case warm_start:
            send_token(code);
            frame_.clear();
            state_.phase = Phase::warm_start_block;
            break;
        case version:
            send_token(code);
            send(version_byte);
            break;
        case checksum:
            send_token(code);
            // The value is queued as 0 and filled in with the running sum when the byte leaves the
            // line, so it covers every byte sent before it.
            line_.queue({.value = 0, .checksum_reply = true}, now_, baud_);
            break;
        case scan_normal:
        case scan_single_channel:
        case scan_self_calibration:
            // A scan needs a good scan setup block since the last mode block, which clears ready.
            if (!state_.scan.ready) {
                send(error_scan);
                break;
            }
            send_token(code);
            start_scan_run(code);
            break;
        case scan_stop:
            // Only a running scan can be stopped.
            send(error_scan);
            break;
        default:
            send(error_data_request);
            break;
    }
}

void T417Module::start_job(uint8_t token, int input, double seconds) {
    // In standby the request gets error_drdy, no job starts and no conversion is counted.
    if (state_.control_high & standby_bit) {
        send(error_drdy);
        return;
    }
    // The due time counts from the module's current time.
    job_ = {.active = true, .due = now_ + seconds, .token = token, .input = input};
    if (token == conversion) ++conversions_started_;
}

void T417Module::send_reading(int input, int control_code, bool counted) {
    // readings_sent_ advances only for counted readings, so calibrations never take a garble
    // index.
    bool garbled = counted && ++readings_sent_ == faults_.garbled_reading;
    ConversionSetup setup;
    setup.input = input;
    setup.control_code = control_code;
    // Gain is 2 to the power of bits 4-2 of control_high: 0x0C gives 8.
    setup.gain = 1 << ((state_.control_high >> 2) & 7);
    setup.word24 = (state_.control_mid & word24_bit) != 0;
    setup.unipolar = (state_.control_mid & unipolar_bit) != 0;
    setup.averaging = 1 << (state_.averaging_exponent & 15);
    setup.time = now_;
    // With the outputs disabled both DAC volts stay 0, so a wired input reads 0 V.
    if (state_.outputs_enabled) {
        setup.dac_a_volts = state_.timer.dac_a_volts();
        setup.dac_b_volts = state_.timer.dac_b_volts();
    }
    uint32_t count = signal_.reading(setup);
    // Low byte first, then middle, then the high byte for 24-bit words; only the low byte can
    // carry the garble mark.
    line_.queue({.value = static_cast<uint8_t>(count & 0xFF), .garbled = garbled}, now_, baud_);
    send((count >> 8) & 0xFF);
    if (setup.word24) send((count >> 16) & 0xFF);
}

double T417Module::filter_period() const {
    // The 11-bit filter code takes its top bits from control_mid bits 2-0 and its low byte from
    // control_low: a code of 195 gives 195 / 19531.25 ≈ 9.98 ms.
    int code = ((state_.control_mid & 7) << 8) | state_.control_low;
    // Code 0 is outside the converter's range; it counts as the 11-bit wrap, 2048.
    if (code == 0) code = 2048;
    return code / filter_clock;
}

double T417Module::conversion_seconds() const {
    // Filter period times 2 to the power of the averaging exponent's low nibble: exponent 3 with a
    // 10 ms period gives 80 ms.
    return std::ldexp(filter_period(), state_.averaging_exponent & 15);
}

}  // namespace kestovan::sim
