// The module's scanning engine: after a sign-on for scanning and its set-up block, a scan start
// makes the interval timer begin a scan at every expiry; each scan steps the external control
// codes of every channel and sends a reading for each, until a stop frame, the cancel byte or a
// reset.

#include <cmath>
#include <limits>

#include "t417_module.h"
#include "t417_wire.h"

namespace kestovan::sim {

namespace {

constexpr double never = std::numeric_limits<double>::infinity();
// The converter's filter settles for this long after the control code or the input changes.
constexpr double settle_seconds = 0.03;
// A calibration reading inside a scan converts for four filter periods.
constexpr int calibration_reading_periods = 4;
// Multiplexer inputs of the calibration readings of a Self-Calibration scan.
constexpr int zero_input = 7;
constexpr int full_scale_input = 6;
constexpr int channels = 6;

}  // namespace

using namespace wire;

double T417Module::interval_seconds() const {
    const ScanSetup& setup = state_.scan;
    double ticks = setup.interval[0] + setup.interval[1] * 256.0 + setup.interval[2] * 65536.0 + 1;
    int rate_index = 0;
    while (rate_index + 1 < static_cast<int>(rates.size()) && rates[rate_index] != baud_)
        ++rate_index;
    return ticks / std::ldexp(interval_ticks_per_second_at_9600, -rate_index);
}

double T417Module::scan_due() const {
    if (!scan_.active) return never;
    return scan_.in_scan ? scan_.due : scan_.next_start;
}

void T417Module::start_scan_run(uint8_t code) {
    scan_ = {};
    scan_.active = true;
    scan_.framed = code != scan_single_channel;
    scan_.interval = interval_seconds();
    scan_.first_start = now_;
    scan_.next_start = now_;

    double period = filter_period();
    int averaging = 1 << (state_.averaging_exponent & 15);
    if (code == scan_single_channel) {
        // The last channel select named the channel and, in its low bits, the control code.
        uint8_t select = state_.channel_byte;
        scan_.plan.push_back({(select >> 4) & 7, select & 15, averaging * period});
    } else {
        double calibration = calibration_reading_periods * period + settle_seconds;
        if (code == scan_self_calibration) {
            scan_.plan.push_back({zero_input, 0, calibration});
            scan_.plan.push_back({full_scale_input, 0, calibration});
        }
        double reading = (averaging + 2) * period + settle_seconds;
        for (int c = 0; c < channels; ++c) {
            int first = state_.scan.channel_codes[c] >> 4;
            int last = state_.scan.channel_codes[c] & 15;
            for (int k = first; k <= last; ++k) scan_.plan.push_back({c, k, reading});
        }
    }
    state_.phase = Phase::scanning;
}

void T417Module::scan_step() {
    if (!scan_.in_scan) {
        scan_.in_scan = true;
        scan_.next_reading = 0;
        ++scan_.scans_started;
        if (scan_.framed) send_framing(scan_start_marker);
        scan_.due = now_ + (scan_.plan.empty() ? 0 : scan_.plan.front().seconds);
        return;
    }
    if (scan_.next_reading < scan_.plan.size()) {
        const ScanReading& r = scan_.plan[scan_.next_reading++];
        send_reading(r.input, r.control_code, true);
        if (scan_.next_reading < scan_.plan.size()) {
            scan_.due = now_ + scan_.plan[scan_.next_reading].seconds;
            return;
        }
    }
    if (scan_.framed) send_framing(scan_end_marker);
    scan_.in_scan = false;
    if (scan_.stopping) {
        end_scan_run();
        return;
    }
    // The timer runs on by itself: an expiry that came while this scan was still under way is
    // lost, and the next scan waits for the one after it.
    scan_.next_start = scan_.first_start + scan_.scans_started * scan_.interval;
    while (scan_.next_start < now_) {
        ++scan_.scans_started;
        scan_.next_start = scan_.first_start + scan_.scans_started * scan_.interval;
    }
}

void T417Module::on_scanning(uint8_t code, uint8_t) {
    if (code == scan_stop) {
        // The scan under way is finished first; between scans the run ends at once.
        if (scan_.in_scan) {
            scan_.stopping = true;
        } else {
            end_scan_run();
        }
        return;
    }
    // The engine owns the converter until the run ends: requests are refused, settings ignored.
    if (code >= first_request) send(error_scan);
}

void T417Module::end_scan_run() {
    if (!faults_.no_end_scan_token) send(end_scan_token);
    scan_ = {};
    state_.phase = Phase::operating;
}

void T417Module::send_framing(uint8_t marker) {
    ++scan_.framing_bytes;
    if (scan_.framing_bytes == faults_.bad_framing_byte) marker ^= 0x55;
    send(marker);
}

}  // namespace kestovan::sim
