#include "config/configuration_ranges.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration_record.h"
#include "converter/control_register.h"
#include "program/scan_settings.h"

namespace kestovan {

namespace {

constexpr int last_channel = 7;
constexpr int largest_averaging_exponent = 15;
constexpr int dac_enabled = 8;
constexpr int largest_buffer_size = 32767;
constexpr int largest_gain = 128;
constexpr int control_codes = 16;    // external control codes 0 to 15
constexpr int skipped_channel = 16;  // start 1, end 0: how the scan screen stores a skip
// The longest scan interval of all: the module's interval timer full at 300 baud.
constexpr double longest_scan_interval = 3386.0 * 32;

bool within(int value, int lowest, int highest) {
    return value >= lowest && value <= highest;
}

bool is_byte(int value) {
    return within(value, 0, 255);
}

// A channel's codes as the scan screen stores them: start × 16 + end with start <= end, or the
// value of a skipped channel.
bool stored_channel_codes(int value) {
    return value == skipped_channel ||
           (is_byte(value) && value % control_codes >= value / control_codes);
}

enum class RateFit { fits, too_low, too_high };

// Whether the rate gives one of the filter codes that a rate entered within the entry's limits
// gives; rates that quantise alike are alike here too, so a saved rate always fits.
RateFit rate_fit(const ProgramState& s, float rate) {
    if (!(rate > 0)) return RateFit::too_low;
    float q = s.filter_clock / rate;
    long lowest_code = round_half_even(s.filter_clock / s.max_sample_rate);
    long highest_code = round_half_even(s.filter_clock / s.min_sample_rate);
    if (!(q <= static_cast<float>(highest_code) + 1)) return RateFit::too_low;
    long code = round_half_even(q);
    if (code > highest_code) return RateFit::too_low;
    if (code < lowest_code) return RateFit::too_high;
    return RateFit::fits;
}

}  // namespace

std::vector<ReplacedValue> bring_configuration_into_range(ProgramState& s) {
    // A first start without a file: what every value that cannot stand is replaced by.
    ProgramState fresh;
    apply_defaults(fresh);
    apply_configuration_fallbacks(fresh);

    std::vector<ReplacedValue> changed;
    auto keep = [&changed](std::string name, auto& field, const auto& replacement, bool in_range) {
        if (in_range) return;
        field = replacement;
        std::ostringstream now;
        now << field;
        changed.push_back({std::move(name), now.str()});
    };

    keep("channel", s.channel, fresh.channel, within(s.channel, 0, last_channel));
    keep("averaging_aux", s.averaging_aux, fresh.averaging_aux, is_byte(s.averaging_aux));
    keep("averaging_exponent", s.averaging_exponent, fresh.averaging_exponent,
         within(s.averaging_exponent, 0, largest_averaging_exponent));
    keep("dac_enable_bit", s.dac_enable_bit, fresh.dac_enable_bit,
         s.dac_enable_bit == 0 || s.dac_enable_bit == dac_enabled);
    keep("baud_index", s.baud_index, fresh.baud_index,
         within(s.baud_index, 0, static_cast<int>(s.baud_names.size()) - 1));
    keep("port_name", s.port_name, fresh.port_name, s.port_name.size() <= longest_port_name);
    keep("input_buffer_size", s.input_buffer_size, fresh.input_buffer_size,
         within(s.input_buffer_size, 1, largest_buffer_size));
    // The module averages 2 to the power of the exponent; the reply time-out must allow for it.
    float factor = std::ldexp(1.0f, s.averaging_exponent);
    keep("averaging_factor", s.averaging_factor, factor, s.averaging_factor == factor);
    keep("polarity_code", s.polarity_code, fresh.polarity_code,
         s.polarity_code == s.BIPOLAR_CODE || s.polarity_code == s.UNIPOLAR_CODE);
    // A gain between the powers of two stays: the register encoding halves it to a code.
    keep("gain", s.gain, fresh.gain, within(s.gain, 1, largest_gain));
    switch (rate_fit(s, s.sample_rate)) {
        case RateFit::fits:
            break;
        case RateFit::too_low:
            keep("sample_rate", s.sample_rate, s.min_sample_rate, false);
            break;
        case RateFit::too_high:
            keep("sample_rate", s.sample_rate, s.max_sample_rate, false);
            break;
    }
    keep("word_length_code", s.word_length_code, fresh.word_length_code,
         s.word_length_code == s.WORD16_CODE || s.word_length_code == s.WORD24_CODE);

    for (std::size_t i = 0; i < s.channel_codes.size(); ++i) {
        int16_t& codes = s.channel_codes[i];
        // An end below the start is a skip, as the scan screen would have stored it.
        int16_t replacement = is_byte(codes) ? int16_t{skipped_channel} : fresh.channel_codes[i];
        keep("channel_codes " + std::to_string(i), codes, replacement, stored_channel_codes(codes));
    }
    keep("single_channel_code", s.single_channel_code, fresh.single_channel_code,
         within(s.single_channel_code, 0, scan_channels * control_codes - 1));
    keep("interval_code_low", s.interval_code_low, fresh.interval_code_low,
         is_byte(s.interval_code_low));
    keep("interval_code_mid", s.interval_code_mid, fresh.interval_code_mid,
         is_byte(s.interval_code_mid));
    keep("interval_code_high", s.interval_code_high, fresh.interval_code_high,
         is_byte(s.interval_code_high));
    keep("scan_interval", s.scan_interval, fresh.scan_interval,
         s.scan_interval > 0 && s.scan_interval <= longest_scan_interval);
    keep("scan_type", s.scan_type, fresh.scan_type, within(s.scan_type, 0, scan_types - 1));
    keep("mode_option_byte", s.mode_option_byte, fresh.mode_option_byte,
         is_byte(s.mode_option_byte));
    return changed;
}

}  // namespace kestovan
