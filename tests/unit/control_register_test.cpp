/*
 * Checks how settings become the three control-register bytes and a rate quantised to 19531.25
 * divided by a whole divisor, and how the setting keys step and toggle those settings. Each test
 * builds its state through settings(), which starts from apply_defaults and overrides only the
 * fields under test.
 */
#include "converter/control_register.h"

#include <gtest/gtest.h>

#include "converter/setting_changes.h"
#include "link/reply_timeout.h"
#include "program/program_state.h"

namespace kestovan {
namespace {

ProgramState settings(int gain, int standby, int word, int polarity, float rate) {
    ProgramState s;
    apply_defaults(s);
    s.gain = static_cast<int16_t>(gain);
    s.standby = static_cast<int16_t>(standby);
    s.word_length_code = static_cast<int16_t>(word);
    s.polarity_code = static_cast<int16_t>(polarity);
    s.sample_rate = rate;
    s.averaging_factor = 1;
    return s;
}

// Each case expects the nearest whole divisor. At 60 Hz the divisor is 325.52, rounded to 326,
// which is 1·256 + 70. That makes low 70, and mid 129: 128 from the 24-bit word code plus 1. At 10
// Hz the divisor 1953 is 7·256 + 161, giving low 161 and mid 135.
TEST(ControlRegister, EncodesGainStandbyWordPolarityAndFilterCode) {
    struct Case {
        int gain, standby, word, polarity;
        float rate;
        int high, mid, low;
        float quantised;
    } cases[] = {
        {1, 0, 128, 0, 10.0f, 0, 135, 161, 19531.25f / 1953},
        {1, 0, 128, 0, 1000.0f, 0, 128, 20, 976.5625f},
        {1, 0, 128, 0, 1027.0f, 0, 128, 19, 19531.25f / 19},
        {1, 0, 128, 0, 100.0f, 0, 128, 195, 19531.25f / 195},
        {1, 0, 128, 0, 60.0f, 0, 129, 70, 19531.25f / 326},
        {128, 1, 128, 0, 10.0f, 29, 135, 161, 19531.25f / 1953},
        {1, 0, 0, 16, 1000.0f, 0, 16, 20, 976.5625f},
        {3, 0, 0, 0, 1000.0f, 8, 0, 20, 976.5625f},  // not a power of two: halving rule
        {6, 0, 0, 0, 1000.0f, 12, 0, 20, 976.5625f},
        {0, 0, 0, 0, 1000.0f, 0, 0, 20, 976.5625f},
    };
    for (const auto& c : cases) {
        ProgramState s = settings(c.gain, c.standby, c.word, c.polarity, c.rate);
        encode_control_register(s);
        EXPECT_EQ(s.control_reg_high, c.high) << "gain " << c.gain << " at " << c.rate;
        EXPECT_EQ(s.control_reg_mid, c.mid) << "gain " << c.gain << " at " << c.rate;
        EXPECT_EQ(s.control_reg_low, c.low) << "gain " << c.gain << " at " << c.rate;
        EXPECT_EQ(s.sample_rate, c.quantised) << c.rate;
    }
    ProgramState ten = settings(1, 0, 128, 0, 10.0f);
    encode_control_register(ten);
    EXPECT_NEAR(ten.sample_rate, 10.00064, 5e-6);
}

// Zero and negative rates, very high rates whose divisors would be 0.5 or less, and 9.5367 Hz,
// whose divisor would be about 2048, all get the 10 Hz divisor 1953.
TEST(ControlRegister, RatesWithoutAFilterCodeFallBackToTenHertz) {
    for (float rate : {0.0f, -5.0f, 39062.5f, 50000.0f, 9.5367f}) {
        ProgramState s = settings(1, 0, 128, 0, rate);
        encode_control_register(s);
        EXPECT_EQ(s.sample_rate, 19531.25f / 1953) << rate;
        EXPECT_EQ(s.control_reg_low, 161) << rate;
    }
}

// The quantised rate maps back to the same divisor, so a second pass changes neither the rate nor
// the low byte.
TEST(ControlRegister, QuantisingTwiceChangesNothing) {
    for (float rate : {10.0f, 33.3f, 60.0f, 517.0f, 1027.0f}) {
        ProgramState s = settings(1, 0, 128, 0, rate);
        quantise_sample_rate(s);
        float once = s.sample_rate;
        int low = s.control_reg_low;
        quantise_sample_rate(s);
        EXPECT_EQ(s.sample_rate, once);
        EXPECT_EQ(s.control_reg_low, low);
    }
}

// 32768 readings at 10.00064 Hz take about 3276.6 s, so the expected 3279.1 s leaves about 2.5 s
// on top at baud index 5.
TEST(ControlRegister, ReplyTimeoutFollowsAveragingRateAndBaud) {
    ProgramState s = settings(1, 0, 128, 0, 10.0f);
    encode_control_register(s);
    EXPECT_NEAR(s.reply_timeout, 2.1, 1e-4);
    s.averaging_factor = 32768;
    s.baud_index = 5;
    update_reply_timeout(s);
    EXPECT_NEAR(s.reply_timeout, 3279.1, 0.05);
}

// next_gain doubles the gain and wraps from 128 back to 1. The checks share one state, so each
// toggle starts from the step before. The word-length toggle leaves recalibration_due unset, while
// the polarity toggle sets it.
TEST(SettingChanges, StepAndToggleAsTheKeysDo) {
    ProgramState s = settings(1, 0, 128, 0, 10.0f);
    std::vector<int> gains;
    for (int i = 0; i < 8; ++i) {
        next_gain(s);
        gains.push_back(s.gain);
    }
    EXPECT_EQ(gains, (std::vector<int>{2, 4, 8, 16, 32, 64, 128, 1}));

    toggle_word_length(s);
    EXPECT_EQ(s.word_length_code, 0);
    EXPECT_EQ(s.bytes_per_reading, 2);
    EXPECT_EQ(s.word_bits, 16);
    EXPECT_EQ(s.recalibration_due, FALSE);
    toggle_word_length(s);
    EXPECT_EQ(s.bytes_per_reading, 3);

    toggle_polarity(s);
    EXPECT_EQ(s.polarity_code, 16);
    EXPECT_EQ(s.recalibration_due, TRUE);
    toggle_polarity(s);
    EXPECT_EQ(s.polarity_code, 0);

    toggle_standby(s);
    EXPECT_EQ(s.standby, 1);
    toggle_standby(s);
    EXPECT_EQ(s.standby, 0);
}

}  // namespace
}  // namespace kestovan
