// The scan interval check: the limits shown for each scan type and baud rate, the interval
// rounded to whole timer ticks and split into its three codes, entries out of limits, and the
// averaging halved until a scan fits the longest interval.

#include <gtest/gtest.h>

#include <cstdio>

#include "converter/control_register.h"
#include "link/sign_on.h"
#include "scan/scan_limits.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

// Timer ticks per second at 9600 baud, as the cases use it; the 300 baud case divides it by 32.
// Every expected interval below is a whole number of these ticks divided by this rate, so 9765
// ticks give 9765 / 4882.8125 ≈ 1.99988 s.
constexpr double tick_rate_9600 = 4882.8125;

class ScanLimits : public ::testing::Test {
  protected:
    // Six points give the scan something to fill, so the limits are worked out and asked; the
    // nothing-to-scan test sets the total back to 0 to reach its message instead.
    void SetUp() override {
        m.load_first_start_settings();
        p.scan_points_total = 6;
    }
    // The keys are queued before the run, so the check reads them as it asks; when they run out it
    // ends as waiting_for_keys instead of returning.
    TestMachine::Ended check(const std::string& keys) {
        m.terminal.press(keys);
        return m.perform(check_scan_interval);
    }
    // High, mid and low codes joined with "/". In every case they are the tick count minus one in
    // base 256: 4883 ticks give 4882 = 19 × 256 + 18, shown as "0/19/18".
    std::string codes() const {
        return std::to_string(p.interval_code_high) + "/" + std::to_string(p.interval_code_mid) +
               "/" + std::to_string(p.interval_code_low);
    }
    // Pads a text with spaces to a full 80-column screen row, the form in which m.row returns a
    // row.
    static std::string padded(const std::string& text) {
        return text + std::string(80 - text.size(), ' ');
    }

    TestMachine m;
    Program& p = m.program;
};

TEST_F(ScanLimits, LimitsAreShownInWholeTicksAndTheEntryIsEncoded) {
    struct Case {
        const char* what;
        int scan_type;
        int baud_index;
        float sample_rate;  // before quantisation
        const char* typed;
        const char* limits;  // from row 10, column 30
        bool set_by_baud_rate;
        const char* codes;
        double ticks;
        double tick_rate;
    } cases[] = {
        {"Normal, the minimum as shown", 1, 0, 10, "1.9868", "    1.9868  -    3386.0000  seconds",
         false, "0/37/228", 9701, tick_rate_9600},
        {"Single Channel, one second", 0, 0, 10, "1", "    0.1004  -    3386.0000  seconds", false,
         "0/19/18", 4883, tick_rate_9600},
        {"Normal, the maximum", 1, 0, 10, "3386", "    1.9868  -    3386.0000  seconds", false,
         "252/70/210", 16533203, tick_rate_9600},
        {"Self-Calibration adds two calibration readings", 2, 0, 10, "3",
         "    2.8510  -    3386.0000  seconds", false, "0/57/55", 14648, tick_rate_9600},
        {"Normal at 300 baud: ticks 32 times as long", 1, 5, 10, "60",
         "    2.2020  -  108351.9992  seconds", false, "0/35/194", 9155, tick_rate_9600 / 32},
        {"Single Channel at 1027 Hz: the link sets the minimum", 0, 0, 1027, "0.0033",
         "    0.0033  -    3386.0000  seconds", true, "0/0/15", 16, tick_rate_9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p.scan_type = static_cast<int16_t>(c.scan_type);
        p.baud_index = static_cast<int16_t>(c.baud_index);
        p.sample_rate = c.sample_rate;
        quantise_sample_rate(p);
        // A key left from before the check; a check that returns clears it to "", while the
        // nothing-to-scan case keeps it.
        p.key = "6";
        // Typing "1" at 9600 baud gives 1 × 4882.8125 = 4882.8, rounded to 4883 ticks, so the
        // codes are "0/19/18" and the stored interval is 4883 / 4882.8125 rather than exactly 1.
        ASSERT_EQ(check(std::string(c.typed) + enter), TestMachine::Ended::returned);
        EXPECT_EQ(m.row(10),
                  padded(std::string(9, ' ') + "Enter scan interval " + c.limits + "? " + c.typed));
        EXPECT_EQ(m.row(15), c.set_by_baud_rate ? padded(std::string(19, ' ') +
                                                         "minimum interval set by baud rate")
                                                : padded(""));
        EXPECT_EQ(codes(), c.codes);
        // The stored interval is the rounded one, never the typed text.
        EXPECT_DOUBLE_EQ(p.scan_interval, c.ticks / c.tick_rate);
        EXPECT_EQ(p.key, "");
        EXPECT_EQ(p.ask_scan_interval, TRUE);
    }
    // The check only works out codes; no case sends anything to the module.
    EXPECT_TRUE(m.port.host_bytes().empty());
}

TEST_F(ScanLimits, ZeroIsOutOfLimitsAndTheIntervalIsAskedAgain) {
    p.scan_type = 1;
    // Zero gives a tick count of 0 and codes for −1, out of limits; the message waits for a key
    // that was never queued.
    ASSERT_EQ(check("0\r"), TestMachine::Ended::waiting_for_keys);
    EXPECT_EQ(m.rows(1, 25), std::string(14, '\n') + std::string(9, ' ') +
                                 "Scan interval out of limits, press any key to continue" +
                                 std::string(10, '\n'));
    // The codes of a negative tick count give a stored interval of 0.
    EXPECT_EQ(p.scan_interval, 0);

    p.scan_interval = 1;
    // The 0 is refused again, the x dismisses the message, and 2 is then accepted: 2 × 4882.8125 =
    // 9765.6, rounded to 9765 ticks, codes 9764 = 38 × 256 + 36.
    ASSERT_EQ(check("0\rx2\r"), TestMachine::Ended::returned);
    EXPECT_EQ(codes(), "0/38/36");
    EXPECT_EQ(p.key, "");
}

TEST_F(ScanLimits, EntriesTooFarOutToEncodeAreOutOfLimits) {
    p.scan_type = 1;
    // 65536 × 65536 ticks more than two seconds: a high code of 65536 would wrap round to 0 and
    // leave the codes of two seconds, well inside the limits, behind.
    char wraps_to_two_seconds[40];
    // Six decimals are enough for the typed value to land on the wrapping tick count when
    // multiplied back by the rate.
    std::snprintf(wraps_to_two_seconds, sizeof wraps_to_two_seconds, "%.6f",
                  (65536.0 * 65536.0 + 9765) / tick_rate_9600);
    for (std::string typed : {std::string(wraps_to_two_seconds), std::string("1E12"),
                              std::string("-1E12"), std::string("-100000")}) {
        SCOPED_TRACE(typed);
        p.scan_interval = 1;
        ASSERT_EQ(check(typed + enter), TestMachine::Ended::waiting_for_keys);
        EXPECT_EQ(m.at(15, 10, 54), "Scan interval out of limits, press any key to continue");
    }
}

TEST_F(ScanLimits, WithoutTheQuestionTheStoredIntervalIsRoundedAndKept) {
    p.scan_type = 1;
    p.scan_interval = 2;
    // With the question off, the stored 2 s is rounded to 9765 ticks and used without a prompt,
    // and the flag is turned back on for the next time.
    p.ask_scan_interval = FALSE;
    ASSERT_EQ(check(""), TestMachine::Ended::returned);
    EXPECT_EQ(m.at(10, 10, 57), "Enter scan interval     1.9868  -    3386.0000  seconds  ");
    EXPECT_EQ(codes(), "0/38/36");
    EXPECT_DOUBLE_EQ(p.scan_interval, 9765 / tick_rate_9600);
    EXPECT_EQ(p.ask_scan_interval, TRUE);

    // A stored interval below the minimum is announced, then asked for.
    p.scan_interval = 0.5;
    p.ask_scan_interval = FALSE;
    // The space dismisses the out-of-limits message for the stored 0.5 s, then "2" and Enter
    // answer the question that follows.
    ASSERT_EQ(check(" 2\r"), TestMachine::Ended::returned);
    EXPECT_TRUE(m.terminal.showed("Scan interval out of limits, press any key to continue"));
    EXPECT_EQ(codes(), "0/38/36");
}

TEST_F(ScanLimits, NothingToScanShowsTheMessageAndChangesNothing) {
    p.scan_points_total = 0;
    p.scan_interval = 1.5;
    p.key = "6";
    ASSERT_EQ(check("x"), TestMachine::Ended::returned);
    EXPECT_EQ(m.row(1), padded("You must enter control codes first, press any key to continue"));
    EXPECT_EQ(m.rows(2, 25), std::string(23, '\n'));
    EXPECT_EQ(p.key, "6");
    EXPECT_EQ(p.scan_interval, 1.5);
    EXPECT_EQ(p.interval_code_mid, 0);
}

TEST_F(ScanLimits, AveragingTooLongForTheLongestIntervalIsHalvedStepByStep) {
    // Signing on first means the halvings below send to a module; only the bytes after the sign-on
    // are compared.
    ASSERT_EQ(m.perform([](Program& p) { sign_on(p); }), TestMachine::Ended::returned);
    size_t signed_on = m.port.host_bytes().size();
    p.scan_type = 1;
    // 2 to the 15th: too long a scan for the longest interval, so the check halves it three times,
    // to 2 to the 12th, sending one three-byte frame each time.
    p.averaging_exponent = 15;
    p.averaging_factor = 32768;
    // One key for each of the three messages, then the interval.
    ASSERT_EQ(check("abc3000\r"), TestMachine::Ended::returned);

    std::vector<int> sent = m.port.host_bytes();
    EXPECT_EQ(std::vector<int>(sent.begin() + static_cast<long>(signed_on), sent.end()),
              (std::vector<int>{4, 14, 18, 4, 13, 17, 4, 12, 16}));
    for (const char* factor : {"16384", "8192", "4096"})
        EXPECT_TRUE(m.terminal.showed(std::string("Reduced averaging to ") + factor +
                                      " - Press any key to continue"));
    EXPECT_EQ(p.averaging_exponent, 12);
    EXPECT_EQ(p.averaging_factor, 4096);
    EXPECT_EQ(codes(), "223/132/116");
    EXPECT_EQ(p.key, "");
}

TEST_F(ScanLimits, TheReductionMessageStandsOnTheStatusLine) {
    ASSERT_EQ(m.perform([](Program& p) { sign_on(p); }), TestMachine::Ended::returned);
    p.scan_type = 1;
    p.averaging_exponent = 15;
    p.averaging_factor = 32768;
    // With no keys queued the check stops at the first reduction message, which stands on row 25
    // below 24 empty rows.
    ASSERT_EQ(check(""), TestMachine::Ended::waiting_for_keys);
    EXPECT_EQ(m.rows(1, 25),
              std::string(24, '\n') + "Reduced averaging to 16384 - Press any key to continue");
}

}  // namespace
}  // namespace kestovan::testing
