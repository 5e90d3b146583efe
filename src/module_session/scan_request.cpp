/*
 * Checks a script's scan request and writes it into a copy of the settings, which replaces the
 * caller's settings only when every check passes. Codes are checked first, then the gain for a
 * Self-Calibration scan and the interval's sign. The copy then gets the type, codes and interval
 * and its points are counted; the interval bounds these settings allow must leave some room before
 * the interval is encoded and checked against them.
 */
#include "module_session/scan_request.h"

#include <array>
#include <cmath>

#include "program/scan_settings.h"
#include "record/record_text.h"
#include "scan/scan_limits.h"

namespace kestovan {

namespace {

constexpr int highest_code = 15;

// The first refusal wins; for example two entries for channel 2 return "codes: channel 2 is named
// twice" before any later entry is looked at.
std::optional<std::string> codes_refused(const ScanRequest& r) {
    if (r.type == single_channel_scan && r.codes.size() != 1)
        return "codes: a Single Channel scan takes one channel and its code, {channel: code}";
    if (r.codes.empty()) return "codes: no channel to scan, give {channel: (start, end)}";
    // Marks each channel once it is seen, so a second entry for it is refused.
    std::array<bool, scan_channels> named{};
    for (const ScanCodes& c : r.codes) {
        std::string which = "codes: channel " + std::to_string(c.channel);
        if (c.channel < 0 || c.channel >= scan_channels) return which + ": channels are 0 to 5";
        if (named[c.channel]) return which + " is named twice";
        named[c.channel] = true;
        if (c.start < 0 || c.start > highest_code || c.end < 0 || c.end > highest_code)
            return which + ": control codes are 0 to 15";
        if (c.start > c.end)
            return which + ": the start code " + std::to_string(c.start) +
                   " lies above the end code " + std::to_string(c.end);
    }
    return std::nullopt;
}

// Works on `s` itself, so the bounds it computes stay in place for the checks after it.
bool interval_bounds_meet(ProgramState& s) {
    compute_interval_bounds(s);
    return s.min_scan_interval <= s.max_scan_interval;
}

}  // namespace

std::optional<std::string> set_up_scan(ProgramState& settings, const ScanRequest& r) {
    if (std::optional<std::string> why = codes_refused(r)) return why;
    if (r.type == self_calibration_scan && settings.gain != 1)
        return "type: a Self-Calibration scan needs gain 1 (the gain is " +
               std::to_string(settings.gain) + ")";
    if (r.interval && !(std::isfinite(*r.interval) && *r.interval > 0))
        return "interval " + csv_number(*r.interval) + ": a number of seconds above 0";

    ProgramState s = settings;
    s.scan_type = r.type;
    s.channel_codes.fill(code_byte(1, 0));  // skipped: an end below the start
    if (r.type == single_channel_scan) {
        // The channel and its one code go into a single code; the end code given is not used.
        s.single_channel_code = code_byte(r.codes[0].channel, r.codes[0].start);
    } else {
        for (const ScanCodes& c : r.codes) s.channel_codes[c.channel] = code_byte(c.start, c.end);
    }
    if (r.interval) s.scan_interval = *r.interval;
    count_points(s);

    // When no interval fits, the largest averaging factor that would fit is found on a copy only
    // for the message; for example factor 32 failing, 16 failing and 8 fitting gives "at most 8
    // fits". The request is refused and the factor is left as asked.
    if (!interval_bounds_meet(s)) {
        ProgramState lower = s;
        // Stops at exponent 0, so the message names factor 1 when even that fails.
        while (lower.averaging_exponent > 0) {
            --lower.averaging_exponent;
            lower.averaging_factor = std::ldexp(1.0f, lower.averaging_exponent);
            if (interval_bounds_meet(lower)) break;
        }
        return "averaging " + csv_number(s.averaging_factor) +
               ": too large for any interval of this scan; at most " +
               csv_number(lower.averaging_factor) + " fits";
    }
    round_interval_bounds(s);
    // Kept before encoding, so the message names the interval as asked.
    double asked = s.scan_interval;
    if (!encode_interval(s) || !interval_within_bounds(s))
        return "interval " + fixed_text(asked, 4) + " s: " + fixed_text(s.min_scan_interval, 4) +
               " to " + fixed_text(s.max_scan_interval, 4) + " s for these settings";
    // The caller's settings change here only, after every check has passed.
    settings = s;
    return std::nullopt;
}

}  // namespace kestovan
