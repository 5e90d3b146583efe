/*
 * Drives the converter statistics over a ProgramState. Each count fed to update_statistics fills a
 * window of twenty, and the twentieth closes it: the sample standard deviation is stored and the
 * sum and index restart. compute_noise_bits turns the whole part of that deviation into a count of
 * binary digits. track_max_min and reset_max_min keep the voltage range, and restart_statistics
 * drops a partial window.
 */
#include "converter/statistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestovan {
namespace {

// A state with the defaults applied; every test starts from one.
ProgramState fresh_state() {
    ProgramState s;
    apply_defaults(s);
    return s;
}

// Each count goes through reading_count and one update_statistics call, in order.
void feed(ProgramState& s, const std::vector<double>& counts) {
    for (double c : counts) {
        s.reading_count = c;
        update_statistics(s);
    }
}

std::vector<double> counts_0_to_19() {
    std::vector<double> c;
    for (int i = 0; i < 20; ++i) c.push_back(i);
    return c;
}

TEST(Statistics, NineteenReadingsChangeNothingAndTheTwentiethGivesTheDeviation) {
    ProgramState s = fresh_state();
    s.stat_deviation = 7.5f;
    std::vector<double> counts = counts_0_to_19();
    // These are the first 19 of 0..19. The sum is 0+1+...+18 = 171, the index already names the
    // next slot, 20, and the preset deviation is untouched.
    feed(s, std::vector<double>(counts.begin(), counts.begin() + 19));
    EXPECT_EQ(s.stat_deviation, 7.5f);
    EXPECT_EQ(s.stat_index, 20);
    EXPECT_EQ(s.stat_sum, 171);

    // The twentieth count closes the window. The squared distances from the mean 9.5 add up to
    // 665, divided by 19 that gives 35, and its root is 5.916; sum and index restart at 0 and 1.
    feed(s, {counts.back()});
    EXPECT_NEAR(s.stat_deviation, 5.916f, 0.0005f);
    EXPECT_EQ(s.stat_index, 1);
    EXPECT_EQ(s.stat_sum, 0);
}

TEST(Statistics, WindowsGiveTheSampleDeviationAndItsNoiseBits) {
    // Ten of a and ten of a+1 give 20 × 0.25 / 19, whose root 0.513 has the whole part 0 and so no
    // binary digits. The alternating 24-bit extremes give 8388607.5 × √(20/19) ≈ 8606530, which
    // lies between 2^23 and 2^24 and so has 24.
    struct Case {
        const char* name;
        std::vector<double> counts;
        float deviation, tolerance;
        float noise_bits;
    } cases[] = {
        {"0 to 19", counts_0_to_19(), 5.916f, 0.0005f, 3},
        {"ten of a, ten of a+1",
         {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000,
          1001, 1001, 1001, 1001, 1001, 1001, 1001, 1001, 1001, 1001},
         0.513f,
         0.0005f,
         0},
        {"twenty equal", std::vector<double>(20, 8388608), 0, 0, 0},
        {"full-scale 24-bit counts",
         {16777215, 0, 16777215, 0, 16777215, 0, 16777215, 0, 16777215, 0,
          16777215, 0, 16777215, 0, 16777215, 0, 16777215, 0, 16777215, 0},
         8606530.0f,
         1.0f,
         24},
    };
    for (const auto& c : cases) {
        ProgramState s = fresh_state();
        feed(s, c.counts);
        // Noise bits come from the stored deviation, so they are computed after the window has
        // closed.
        compute_noise_bits(s);
        EXPECT_NEAR(s.stat_deviation, c.deviation, c.tolerance) << c.name;
        EXPECT_EQ(s.noise_bits, c.noise_bits) << c.name;
    }
}

// The bit count is the number of binary digits in the whole part: 3.999 → 3 → 2 digits, 65536 →
// 17, and anything below 1 → 0.
TEST(Statistics, NoiseBitsAreTheBinaryDigitsOfTheWholeDeviation) {
    struct Case {
        float deviation, bits;
    } cases[] = {{0, 0}, {0.999f, 0}, {1, 1}, {1.999f, 1}, {2, 2},     {3.999f, 2},
                 {4, 3}, {7.999f, 3}, {8, 4}, {65535, 16}, {65536, 17}};
    for (const auto& c : cases) {
        ProgramState s = fresh_state();
        s.stat_deviation = c.deviation;
        compute_noise_bits(s);
        EXPECT_EQ(s.noise_bits, c.bits) << c.deviation;
    }
}

// The defaults hold zero in the range, so a first reading of 2.5 widens it to 0..2.5.
// reset_max_min inverts it to max -5 and min 5, so the next reading sets both ends.
TEST(Statistics, RangeIncludesZeroUntilTheFirstResetAndThenFollowsTheReadings) {
    ProgramState s = fresh_state();
    s.reading_volts = 2.5f;
    track_max_min(s);
    EXPECT_EQ(s.volts_max, 2.5f);
    EXPECT_EQ(s.volts_min, 0.0f);

    reset_max_min(s);
    EXPECT_EQ(s.volts_max, -5.0f);
    EXPECT_EQ(s.volts_min, 5.0f);
    track_max_min(s);
    EXPECT_EQ(s.volts_max - s.volts_min, 0.0f);
    s.reading_volts = -1.25f;
    track_max_min(s);
    EXPECT_EQ(s.volts_max, 2.5f);
    EXPECT_EQ(s.volts_min, -1.25f);
}

TEST(Statistics, RestartDropsAPartWindowAndKeepsTheLastDeviation) {
    ProgramState s = fresh_state();
    feed(s, counts_0_to_19());
    float deviation = s.stat_deviation;
    // A partial window with an outlier of 500000, which the restart drops before it can reach the
    // deviation.
    feed(s, {5, 500000, 7});
    restart_statistics(s);
    EXPECT_EQ(s.stat_index, 1);
    EXPECT_EQ(s.stat_sum, 0);
    EXPECT_EQ(s.stat_deviation, deviation);
    feed(s, std::vector<double>(20, 42));
    // Twenty equal counts after the restart give exactly 0, so none of the dropped readings
    // entered the new window.
    EXPECT_EQ(s.stat_deviation, 0);
}

}  // namespace
}  // namespace kestovan
