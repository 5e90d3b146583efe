#include "scan/scan_limits.h"

#include <cmath>
#include <cstdint>

#include "console/number_format.h"
#include "converter/channel.h"
#include "program/enter_number.h"
#include "program/scan_settings.h"
#include "program/waiting.h"

namespace kestovan {

namespace {
// The timing allowances are single-precision figures; the sums over them run in double.
constexpr double scan_overhead = 0.007f;          // seconds per Normal scan at 9600 baud
constexpr double byte_time = 0.0011f;             // one byte at 9600 baud
constexpr double calibration_overhead = 0.0042f;  // extra per Self-Calibration scan at 9600 baud
constexpr double single_step = 0.0005f;           // per baud step of a Single Channel scan
constexpr double tick_margin = 0.00005f;          // added before rounding down to whole ticks
constexpr double longest_interval = 3386.0f;      // seconds at 9600 baud: 24 bits of ticks
constexpr double calibration_conversions = 4.0f;  // conversions of one calibration reading
constexpr double ticks_per_second = 4882.8125;    // interval timer at 9600 baud

}  // namespace

void compute_interval_bounds(ProgramState& p) {
    double f = std::ldexp(1.0, p.baud_index);
    double n = p.scan_points_total;
    double a = p.averaging_factor;
    double s = p.sample_rate;
    double filter = p.filter_delay;
    double w = p.bytes_per_reading;
    double transfer = 0;
    if (p.scan_type == single_channel_scan) {
        p.min_scan_interval = a / s + single_step * (p.baud_index + 1);
        transfer = byte_time * f * w;
    } else {
        p.min_scan_interval = scan_overhead * f + n * ((a + 2) / s + filter);
        transfer = byte_time * f * (w * n + 2);
        if (p.scan_type == self_calibration_scan) {
            p.min_scan_interval +=
                calibration_overhead * f + 2 * (calibration_conversions / s + filter);
            transfer = byte_time * f * (n + 2) * w;
        }
    }
    p.max_scan_interval = longest_interval * f;
    p.interval_tick_rate = ticks_per_second / f;
    p.transfer_time = static_cast<float>(transfer);
    if (p.transfer_time > p.min_scan_interval) p.min_scan_interval = p.transfer_time;
}

void round_interval_bounds(ProgramState& p) {
    p.min_scan_interval = std::floor((p.min_scan_interval + tick_margin) * p.interval_tick_rate) /
                          p.interval_tick_rate;
    p.max_scan_interval =
        std::floor(p.max_scan_interval * p.interval_tick_rate) / p.interval_tick_rate;
}

bool encode_interval(ProgramState& p) {
    p.interval_ticks = (p.scan_interval + tick_margin) * p.interval_tick_rate - 1;
    double high = std::floor(p.interval_ticks / 65536);
    // An entry this far out would wrap the high code round into range and pass as a short
    // interval; it is beyond every limit.
    if (!(high >= INT16_MIN && high <= INT16_MAX)) return false;
    p.interval_code_high = static_cast<int16_t>(high);
    p.interval_ticks -= high * 65536;
    p.interval_code_mid = static_cast<int16_t>(std::floor(p.interval_ticks / 256));
    p.interval_ticks -= p.interval_code_mid * 256.0;
    p.interval_code_low = static_cast<int16_t>(std::floor(p.interval_ticks));
    p.scan_interval =
        (p.interval_code_low + p.interval_code_mid * 256.0 + p.interval_code_high * 65536.0 + 1) /
        p.interval_tick_rate;
    return true;
}

bool interval_within_bounds(const ProgramState& p) {
    return p.scan_interval <= p.max_scan_interval && p.scan_interval >= p.min_scan_interval;
}

namespace {

// Even the longest interval is too short for this averaging: halve it and tell the operator.
void reduce_averaging(Program& p) {
    --p.averaging_exponent;
    send_averaging(p);
    p.ask_scan_interval = TRUE;
    Console& c = p.console;
    c.line_end();
    c.print_text("Reduced averaging to", Ending::stay);
    c.print_number(p.averaging_factor, Ending::stay);
    c.print_text("- Press any key to continue", Ending::line);
    wait_key(p);
}

void show_out_of_limits(Program& p) {
    p.console.clear_screen();
    p.console.print_at(15, 10, "Scan interval out of limits, press any key to continue",
                       Ending::line);
    p.key = wait_key(p);
}
}  // namespace

void check_scan_interval(Program& p) {
    Console& c = p.console;
    for (;;) {
        c.clear_screen();
        if (p.scan_points_total == 0) {
            c.clear_screen();
            c.print_text("You must enter control codes first, press any key to continue",
                         Ending::line);
            wait_key(p);
            return;
        }
        compute_interval_bounds(p);
        if (p.min_scan_interval > p.max_scan_interval) {
            reduce_averaging(p);
            continue;
        }
        if (p.min_scan_interval == p.transfer_time)
            c.print_at(15, 20, "minimum interval set by baud rate", Ending::line);
        c.print_at(10, 10, "Enter scan interval ", Ending::stay);
        round_interval_bounds(p);
        c.print_masked("#####.####  - ", p.min_scan_interval, Ending::stay);
        c.print_masked("#######.####  seconds", p.max_scan_interval, Ending::stay);
        if (p.ask_scan_interval != FALSE)
            p.scan_interval =
                enter_number(p, "", EntryStyle::ask_inline, NumberType::double_precision);
        else
            p.ask_scan_interval = TRUE;
        if (!encode_interval(p) || !interval_within_bounds(p)) {
            show_out_of_limits(p);
            continue;
        }
        p.ask_scan_interval = TRUE;
        p.key.clear();
        return;
    }
}

}  // namespace kestovan
