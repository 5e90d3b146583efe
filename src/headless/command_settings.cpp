#include "headless/command_settings.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "config/configuration_file.h"
#include "config/configuration_ranges.h"
#include "config/configuration_record.h"
#include "converter/control_register.h"
#include "converter/setting_changes.h"
#include "converter/statistics.h"
#include "link/reply_timeout.h"
#include "program/scan_settings.h"
#include "record/record_text.h"
#include "scan/scan_limits.h"

namespace kestovan {

namespace {

constexpr int dac_enabled = 8;
constexpr const char* first_port = "COM1:";
constexpr const char* second_port = "COM2:";

std::string seconds_text(double seconds) {
    return fixed_text(seconds, 4);
}

void apply_scan_type(ProgramState& s, ScanOptions::Type type) {
    switch (type) {
        case ScanOptions::Type::single:
            s.scan_type = single_channel_scan;
            break;
        case ScanOptions::Type::normal:
            s.scan_type = normal_scan;
            break;
        case ScanOptions::Type::self_calibration:
            s.scan_type = self_calibration_scan;
            break;
    }
}

// Named channels scan their codes; every other channel is skipped, as the scan screen stores a
// skip (start 1, end 0).
void apply_channel_codes(ProgramState& s, const std::vector<ScanOptions::Codes>& codes) {
    s.channel_codes.fill(code_byte(1, 0));
    for (const ScanOptions::Codes& c : codes)
        s.channel_codes[c.channel] = code_byte(c.start, c.end);
}

// The averaging the limits force down, halved as the scan start halves it; nothing is sent: the
// sign-on that follows gives the module the new factor.
void halve_averaging(ProgramState& s, Notes& notes) {
    --s.averaging_exponent;
    s.averaging_factor = std::ldexp(1.0f, s.averaging_exponent);
    update_reply_timeout(s);
    notes.push_back("kestovan: averaging reduced to " + csv_number(s.averaging_factor) +
                    ": the longest scan interval is too short for more");
}

}  // namespace

std::optional<std::string> load_command_settings(ProgramState& s, const std::string& file,
                                                 Notes& notes, bool named) {
    apply_defaults(s);
    ConfigurationReading reading = read_configuration_from(s, file);
    // A file the user named is one the run is meant to take: without it the run would be
    // another one.
    if (named && !reading.opened) return "--config " + file + ": " + reading.why_not_opened;
    if (!reading.in_full) {
        apply_configuration_fallbacks(s);
        std::error_code error;
        if (reading.opened)
            notes.push_back("kestovan: " + file +
                            " could not be read in full: built-in settings from the first value it "
                            "could not give");
        else if (!std::filesystem::exists(file, error))
            notes.push_back("kestovan: " + file + " not found: the built-in settings");
        else
            notes.push_back("kestovan: " + file + " cannot be read (" + reading.why_not_opened +
                            "): the built-in settings");
    }
    for (const ReplacedValue& value : bring_configuration_into_range(s))
        notes.push_back("kestovan: " + file + ": " + value.name + " out of range, replaced by " +
                        value.now);
    if (gain_in_force(s.gain) != s.gain)
        notes.push_back("kestovan: " + file + ": gain " + std::to_string(s.gain) +
                        " is none of the converter's: it works at gain " +
                        std::to_string(gain_in_force(s.gain)));
    derive_configuration_values(s);
    count_points(s);
    // A run's MAX-MIN spans its own readings from the first: no Space restarts it, and the
    // screen's start at 0 V would put 0 V in the range of every row.
    reset_max_min(s);
    return std::nullopt;
}

void apply_port_options(ProgramState& s, const CommonOptions& options, PortMap& ports) {
    if (options.port) {
        if (*options.port == first_port || *options.port == second_port) {
            s.port_name = *options.port;
        } else {
            // A device named by its path is reached through the first port name.
            ports.com1 = *options.port;
            s.port_name = first_port;
        }
    }
    if (options.baud) {
        for (int i = 0; i < static_cast<int>(s.baud_names.size()); ++i)
            if (s.baud_names[i] == std::to_string(*options.baud))
                s.baud_index = static_cast<int16_t>(i);
        update_reply_timeout(s);
    }
}

void apply_converter_options(ProgramState& s, const ConverterOptions& o) {
    if (o.channel) s.channel = static_cast<int16_t>(*o.channel);
    if (o.gain) s.gain = static_cast<int16_t>(*o.gain);
    if (o.polarity) {
        int16_t code =
            *o.polarity == ConverterOptions::Polarity::bipolar ? s.BIPOLAR_CODE : s.UNIPOLAR_CODE;
        if (code != s.polarity_code) toggle_polarity(s);
    }
    if (o.word_bits) {
        s.word_length_code = *o.word_bits == 24 ? s.WORD24_CODE : s.WORD16_CODE;
        derive_word_length(s);
    }
    if (o.rate_hz) s.sample_rate = static_cast<float>(*o.rate_hz);
    if (o.averaging) {
        s.averaging_exponent = static_cast<int16_t>(std::ilogb(*o.averaging));
        s.averaging_factor = std::ldexp(1.0f, s.averaging_exponent);
    }
    if (o.dac_enabled) s.dac_enable_bit = *o.dac_enabled ? dac_enabled : 0;
    // The rate in the converter's steps, the register and the reply time-out follow.
    encode_control_register(s);
}

std::optional<std::string> apply_scan_options(ProgramState& s, const ScanOptions& o,
                                              const SettingSources& sources, Notes& notes) {
    if (o.type) apply_scan_type(s, *o.type);
    // Ranges of control codes belong to a Normal scan: a Single Channel scan of the file
    // would not use them.
    if (!o.type && !o.codes.empty() && s.scan_type == single_channel_scan) {
        s.scan_type = normal_scan;
        notes.push_back("kestovan: --codes gives ranges of control codes: a Normal scan");
    }
    if (!o.codes.empty()) apply_channel_codes(s, o.codes);
    if (o.single_code)
        s.single_channel_code = code_byte(o.single_code->channel, o.single_code->code);
    if (o.interval_seconds) s.scan_interval = *o.interval_seconds;
    count_points(s);

    if (s.scan_type != single_channel_scan && s.scan_points_total == 0)
        return "no channel to scan: every channel is skipped (give --codes CH=START-END)";
    if (s.scan_type == self_calibration_scan && s.gain != 1)
        return "a Self-Calibration scan needs gain 1 (the gain is " + std::to_string(s.gain) + ")";

    // At a factor of 1 the shortest interval lies far below the longest for every setting. An
    // averaging the user asked for is theirs to lower; one from the file is halved as a scan
    // start halves it.
    compute_interval_bounds(s);
    if (s.min_scan_interval > s.max_scan_interval && sources.averaging_named) {
        ProgramState fitting = s;
        while (fitting.min_scan_interval > fitting.max_scan_interval &&
               fitting.averaging_exponent > 0) {
            --fitting.averaging_exponent;
            fitting.averaging_factor = std::ldexp(1.0f, fitting.averaging_exponent);
            compute_interval_bounds(fitting);
        }
        return "--averaging: " + csv_number(s.averaging_factor) +
               " is too many for a scan of these settings: the longest scan interval takes " +
               csv_number(fitting.averaging_factor) + " at the most";
    }
    for (; s.min_scan_interval > s.max_scan_interval && s.averaging_exponent > 0;
         compute_interval_bounds(s))
        halve_averaging(s, notes);
    round_interval_bounds(s);
    double asked = s.scan_interval;
    if (!encode_interval(s) || !interval_within_bounds(s)) {
        std::string interval = o.interval_seconds ? "--interval: " + seconds_text(asked) + " s"
                                                  : "the scan interval of " + sources.file + ", " +
                                                        seconds_text(asked) + " s,";
        return interval + " is out of limits: " + seconds_text(s.min_scan_interval) + " to " +
               seconds_text(s.max_scan_interval) + " s for these settings" +
               (o.interval_seconds ? "" : " (give --interval SECONDS)");
    }
    return std::nullopt;
}

}  // namespace kestovan
