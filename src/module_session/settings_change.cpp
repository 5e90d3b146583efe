/*
 * Checks a settings change against the converter's ranges, then applies only the fields that
 * differ from the program's values. Gain, word length, polarity and rate changes rewrite the
 * control register and end in one warm start. Averaging is sent on its own. A channel or
 * DAC-enable change ends in a channel selection, unless a recalibration is due, which selects the
 * channel itself.
 */
#include "module_session/settings_change.h"

#include <cmath>

#include "converter/channel.h"
#include "converter/control_register.h"
#include "converter/setting_changes.h"
#include "record/record_text.h"
#include "session/calibration.h"

namespace kestovan {

namespace {

constexpr int dac_enable = 8;
constexpr int highest_channel = 7;
constexpr int highest_gain = 128;
constexpr int highest_averaging = 32768;
// The converter's fastest rate: its clock over the smallest filter code, 19.
constexpr int smallest_filter_code = 19;

bool power_of_two_up_to(int value, int highest) {
    // A power of two has one bit set, so value & (value - 1) is zero: 64 & 63 is 0, but 48 & 47 is
    // 32.
    return value >= 1 && value <= highest && (value & (value - 1)) == 0;
}

float top_rate(const ProgramState& s) {
    return s.filter_clock / smallest_filter_code;
}

}  // namespace

std::optional<std::string> settings_change_refused(const ProgramState& s, const SettingsChange& c) {
    if (c.channel && (*c.channel < 0 || *c.channel > highest_channel))
        return "channel " + std::to_string(*c.channel) +
               ": 0 to 7 (6 is the full-scale input, 7 the zero input)";
    if (c.gain && !power_of_two_up_to(*c.gain, highest_gain))
        return "gain " + std::to_string(*c.gain) + ": 1, 2, 4, 8, 16, 32, 64 or 128";
    if (c.word_bits && *c.word_bits != 16 && *c.word_bits != 24)
        return "word_bits " + std::to_string(*c.word_bits) + ": 16 or 24";
    // The top step itself is 1027.9605...: a rate the program writes may be within rounding of
    // it.
    if (c.rate && !(*c.rate >= s.min_sample_rate && *c.rate <= top_rate(s) * (1 + 1e-6)))
        return "rate " + csv_number(*c.rate) + ": 10 to 1027.96 Hz";
    if (c.averaging && !power_of_two_up_to(*c.averaging, highest_averaging))
        return "averaging " + std::to_string(*c.averaging) + ": 1, 2, 4 ... 32768 (a power of 2)";
    return std::nullopt;
}

void change_settings(Program& p, const SettingsChange& c) {
    bool register_changed = false;
    if (c.gain && *c.gain != p.gain) {
        p.gain = static_cast<int16_t>(*c.gain);
        register_changed = true;
    }
    if (c.word_bits && *c.word_bits != p.word_bits) {
        toggle_word_length(p);
        register_changed = true;
    }
    if (c.bipolar && *c.bipolar != (p.polarity_code == p.BIPOLAR_CODE)) {
        toggle_polarity(p);
        register_changed = true;
    }
    if (c.rate) {
        // Compared in the converter's steps: a rate that rounds to the same step changes nothing.
        ProgramState asked = p.state();
        // Clamped to the top rate, so a rate inside the slack above it encodes as the top step.
        asked.sample_rate = static_cast<float>(std::min<double>(*c.rate, top_rate(p)));
        encode_control_register(asked);
        if (asked.sample_rate != p.sample_rate) {
            p.sample_rate = asked.sample_rate;
            // A new rate needs a fresh calibration, done at the end of this call.
            p.recalibration_due = TRUE;
            register_changed = true;
        }
    }
    // One warm start covers every register change made above.
    if (register_changed) warm_start(p);
    if (c.averaging && *c.averaging != static_cast<int>(p.averaging_factor)) {
        // For a power of two, ilogb gives its exponent: 256 gives 8.
        p.averaging_exponent = static_cast<int16_t>(std::ilogb(*c.averaging));
        send_averaging(p);
    }
    bool select = false;
    if (c.channel && *c.channel != p.channel) {
        p.channel = static_cast<int16_t>(*c.channel);
        select = true;
    }
    if (c.dac_enabled && *c.dac_enabled != (p.dac_enable_bit == dac_enable)) {
        swap_dac_enable_bit(p);
        select = true;
    }
    // The calibration ends with the channel selected.
    if (p.recalibration_due) {
        system_calibration(p);
    } else if (select) {
        select_channel(p);
    }
}

}  // namespace kestovan
