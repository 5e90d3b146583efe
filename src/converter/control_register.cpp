#include "converter/control_register.h"

#include <cmath>

#include "link/reply_timeout.h"

namespace kestovan {

namespace {
constexpr long filter_code_mask = 0x7FF;  // the converter's filter code has 11 bits

long filter_code_for(const ProgramState& s, float rate) {
    float q = s.filter_clock / rate;
    return round_half_even(q);
}

// A rate of 0 or less, or one whose code has none of the 11 filter bits set, would make the
// recomputed rate divide by zero.
bool usable_rate(const ProgramState& s, float rate) {
    return std::isfinite(rate) && rate > 0 && (filter_code_for(s, rate) & filter_code_mask) != 0;
}
}  // namespace

long round_half_even(double value) {
    return std::lrint(value);
}

void quantise_sample_rate(ProgramState& s) {
    if (!usable_rate(s, s.sample_rate)) s.sample_rate = fallback_sample_rate;
    long code = filter_code_for(s, s.sample_rate);
    s.control_reg_low = static_cast<int16_t>(code & 255);
    s.control_reg_mid = static_cast<int16_t>((code & 0x700) / 256);
    s.sample_rate =
        s.filter_clock / static_cast<float>((s.control_reg_mid & 7) * 256 + s.control_reg_low);
    update_reply_timeout(s);
}

int gain_code(int gain) {
    int code = -1;
    long g = gain;
    for (;;) {
        ++code;
        if (g <= 1) break;
        g = round_half_even(g * 0.5);
    }
    return code;
}

int gain_in_force(int gain) {
    return 1 << gain_code(gain);
}

void encode_control_register(ProgramState& s) {
    quantise_sample_rate(s);
    int code = gain_code(s.gain);
    s.control_reg_high = static_cast<int16_t>((code * 4) | s.standby);
    s.control_reg_mid =
        static_cast<int16_t>(s.word_length_code | s.control_reg_mid | s.polarity_code);
}

}  // namespace kestovan
