// The scan configuration screen on the virtual console: both layouts to the column, the code
// dialogs, the keys that only sound the tone, the scan type and the two ways back to the
// readout.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "scan/scan_configuration.h"
#include "session/sign_on.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

// One screen row: each text placed from its column, blanks elsewhere.
std::string placed(std::initializer_list<std::pair<int, std::string>> items) {
    // Columns are 1-based, so {17, "0)"} puts '0' at index 16; a later item overwrites an earlier
    // one where they overlap.
    std::string row(80, ' ');
    for (const auto& [column, text] : items) row.replace(column - 1, text.size(), text);
    return row;
}

// Every test starts from first-start settings after a sign-on that returned, so the screen sees
// the module as already signed on.
class ScanScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        m.load_first_start_settings();
        ASSERT_EQ(m.perform([](Program& p) { sign_on(p); }), TestMachine::Ended::returned);
        // Host bytes up to here belong to the sign-on; sent_since() reports only what came after,
        // i.e. what the scan screen itself sent.
        first_new_byte = m.port.host_bytes().size();
    }
    // Types `keys` and runs the screen until it returns or waits for more keys.
    TestMachine::Ended open(const std::string& keys) {
        m.terminal.press(keys);
        // Each call runs open_scan_configuration from its start on the same Program, so values set
        // by earlier calls carry into the next drawing.
        return m.perform(open_scan_configuration);
    }
    std::vector<int> sent_since() const {
        std::vector<int> all = m.port.host_bytes();
        return {all.begin() + static_cast<long>(first_new_byte), all.end()};
    }
    std::array<std::string, 25> screen_with(
        std::initializer_list<std::pair<int, std::string>> rows) const {
        // Unlisted rows stay 80 blanks; listed texts must already be 80 wide, which placed()
        // gives, or the row comparison fails.
        std::array<std::string, 25> s;
        s.fill(std::string(80, ' '));
        for (const auto& [row, text] : rows) s[row - 1] = text;
        return s;
    }
    void expect_screen(const std::array<std::string, 25>& expected) const {
        // All 25 rows are compared, so a stray character anywhere on the screen fails the test.
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(m.row(r), expected[r - 1]) << "row " << r;
    }

    TestMachine m;
    Program& p = m.program;
    size_t first_new_byte = 0;
};

TEST_F(ScanScreen, ChannelTableToTheColumn) {
    p.scan_type = 1;
    ASSERT_EQ(open(""), TestMachine::Ended::waiting_for_keys);
    auto channel_row = [](const std::string& ch) {
        // With the first-start codes each channel shows from 0 to 0, one data point, so the six
        // channels give the total of 6 checked below.
        return placed({{17, ch + ")"}, {29, " 0 "}, {43, " 0 "}, {57, " 1 "}});
    };
    expect_screen(screen_with({
        {1, placed({{27, "SCANNING  CONFIGURATION"}})},
        {3, placed({{14, "CHANNEL      EXTERNAL CONTROL CODE      NUMBER OF"}})},
        {4, placed({{54, "DATA POINTS"}})},
        {5, placed({{29, "FROM           TO        THIS CHANNEL"}})},
        {7, channel_row("0")},
        {9, channel_row("1")},
        {11, channel_row("2")},
        {13, channel_row("3")},
        {15, channel_row("4")},
        {17, channel_row("5")},
        {19, placed({{17, "6) Scan Interval       1.0000 seconds"}})},
        {21, placed({{17, "7) Scan type: Normal"}})},
        {23, placed({{11, "  Enter) Perform the scan"}})},
        {25, placed({{15, "Esc) To continue       data points per scan 6 "}})},
    }));
    EXPECT_EQ(p.scan_points_total, 6);
}

TEST_F(ScanScreen, SingleChannelRowToTheColumn) {
    p.scan_type = 0;
    // The high part times 16 is the channel and the low part the code: 2 * 16 + 5 is channel 2,
    // code 5.
    p.single_channel_code = 2 * 16 + 5;
    // 0x24 runs from 2 to 4 (3 points), 0x77 from 7 to 7 (1 point), and 16 reads as from 1 to 0,
    // an end below its start, so 0 points.
    p.channel_codes = {0x24, 16, 16, 0x77, 16, 16};
    ASSERT_EQ(open(""), TestMachine::Ended::waiting_for_keys);
    expect_screen(screen_with({
        {1, placed({{27, "SCANNING  CONFIGURATION"}})},
        {3, placed({{14, "CHANNEL      EXTERNAL CONTROL CODE      NUMBER OF"}})},
        {4, placed({{54, "DATA POINTS"}})},
        {7, placed({{18, " 2 " + std::string(15, ' ') + " 5 " + std::string(17, ' ') + "1"}})},
        {10, placed({{15, "   PRESS 0 - 5 FOR CHANNEL"}})},
        {19, placed({{17, "6) Scan Interval       1.0000 seconds"}})},
        {21, placed({{17, "7) Scan type: Single Channel"}})},
        {23, placed({{11, "  Enter) Perform the scan"}})},
        // The total still counts the channel codes: 3 + 1.
        {25, placed({{15, "Esc) To continue       data points per scan 4 "}})},
    }));
}

TEST_F(ScanScreen, EndBelowStartSkipsTheChannel) {
    p.scan_type = 1;
    // A start code of 16 begins the dialog again; an end code of 16 is asked again below.
    ASSERT_EQ(open("216\r5\r16\r"), TestMachine::Ended::waiting_for_keys);
    expect_screen(screen_with({
        {12, "Channel number:     2 " + std::string(58, ' ')},
        {14, placed({{1, "Enter starting control code? 5"}})},
        {16, placed({{1, "Enter ending control code? 16"}})},
        {18, placed({{1, "Enter ending control code? "}})},
        {23, placed({{4, "Enter an end code smaller than the start code to skip this channel"}})},
    }));

    // Channel 2, start 5, end 3: the end is below the start, so the channel is stored as 16 and
    // the total drops from 6 to 5.
    ASSERT_EQ(open("25\r3\r"), TestMachine::Ended::waiting_for_keys);
    EXPECT_EQ(p.channel_codes[2], 16);
    EXPECT_EQ(m.row(11), placed({{17, "2)"}, {29, " 1 "}, {43, " 0 "}, {57, " 0 "}}));
    EXPECT_EQ(m.row(25), placed({{15, "Esc) To continue       data points per scan 5 "}}));

    // 2 * 16 + 14 gives 14 - 2 + 1 = 13 points; with channels 1, 3, 4 and 5 at one point each the
    // total is 17.
    ASSERT_EQ(open("02\r14\r"), TestMachine::Ended::waiting_for_keys);
    EXPECT_EQ(p.channel_codes[0], 2 * 16 + 14);
    EXPECT_EQ(m.row(7), placed({{17, "0)"}, {29, " 2 "}, {43, " 14 "}, {57, " 13 "}}));
    EXPECT_EQ(m.row(25), placed({{15, "Esc) To continue       data points per scan 17 "}}));
    // Editing codes stays on the host; nothing is sent to the module.
    EXPECT_TRUE(sent_since().empty());
}

TEST_F(ScanScreen, SingleChannelCodeWrapsAboveFifteenAndANegativeOneIsAskedAgain) {
    p.scan_type = 0;
    // Channel 3 with code -1: the code is asked for again and the stored value stays 0.
    ASSERT_EQ(open("3-1\r"), TestMachine::Ended::waiting_for_keys);
    expect_screen(screen_with({
        {12, placed({{10, "Channel number:     3 "}})},
        {14, placed({{10, "Enter external control code, 0 - 15 ? "}})},
    }));
    EXPECT_EQ(p.single_channel_code, 0);

    // Code 20 wraps to 20 - 16 = 4, so the value is 3 * 16 + 4 = 52.
    ASSERT_EQ(open("320\r"), TestMachine::Ended::waiting_for_keys);
    EXPECT_EQ(p.single_channel_code, 3 * 16 + 4);
    EXPECT_EQ(m.at(7, 18, 21), " 3 " + std::string(15, ' ') + " 4 ");
}

TEST_F(ScanScreen, KeysWithoutAMeaningSoundOneTickOfToneAndRedraw) {
    for (std::string key : {"8", "9", "A", " ", "x"}) {
        SCOPED_TRACE("key '" + key + "'");
        // Gain 2 with Self-Calibration: the first drawing shows the table and resets the
        // type, so the next drawing, after the key, shows the single-channel row.
        p.gain = 2;
        p.scan_type = 2;
        double before = m.clock.absolute();
        ASSERT_EQ(open(key), TestMachine::Ended::waiting_for_keys);
        // Exactly one clock tick passes, the length of the tone.
        EXPECT_NEAR(m.clock.absolute() - before, clock_tick_seconds, 1e-9);
        const auto& screens = m.terminal.screens();
        ASSERT_GE(screens.size(), 2u);
        // The second-to-last screen is the drawing made before the key was read.
        const std::string& first = screens[screens.size() - 2];
        EXPECT_NE(first.find("FROM           TO        THIS CHANNEL"), std::string::npos);
        EXPECT_NE(first.find("7) Scan type: Single Channel"), std::string::npos);
        EXPECT_EQ(m.at(10, 15, 26), "   PRESS 0 - 5 FOR CHANNEL");
        EXPECT_EQ(m.at(21, 17, 28), "7) Scan type: Single Channel");
    }
}

TEST_F(ScanScreen, EnterWithNothingToScanRedrawsWithoutTone) {
    p.scan_type = 1;
    p.channel_codes = {16, 16, 16, 16, 16, 16};
    // Let the last replies of the sign-on arrive first.
    ASSERT_EQ(open(""), TestMachine::Ended::waiting_for_keys);
    double before = m.clock.absolute();
    ASSERT_EQ(open(enter), TestMachine::Ended::waiting_for_keys);
    // No tone is sounded, so virtual time does not move at all.
    EXPECT_EQ(m.clock.absolute(), before);
    EXPECT_EQ(m.row(25), placed({{15, "Esc) To continue       data points per scan 0 "}}));
    EXPECT_TRUE(sent_since().empty());
}

TEST_F(ScanScreen, KeySevenCyclesTheScanType) {
    struct Case {
        int gain;
        std::vector<int> types;
    } cases[] = {{1, {1, 2, 0, 1}}, {4, {1, 0, 1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("gain " + std::to_string(c.gain));
        p.gain = static_cast<int16_t>(c.gain);
        p.scan_type = 0;
        std::vector<int> seen;
        for (size_t i = 0; i < c.types.size(); ++i) {
            cycle_scan_type(p);
            seen.push_back(p.scan_type);
        }
        EXPECT_EQ(seen, c.types);
    }

    p.gain = 1;
    p.scan_type = 1;
    ASSERT_EQ(open("7"), TestMachine::Ended::waiting_for_keys);
    // From Normal, key 7 gives Self-Calibration at gain 1, and the table layout stays with its
    // FROM header on row 5.
    EXPECT_EQ(m.row(21), placed({{17, "7) Scan type: Self-Calibration"}}));
    EXPECT_EQ(m.at(5, 29, 4), "FROM");
}

TEST_F(ScanScreen, KeySixAsksForTheIntervalAndShowsItRounded) {
    p.scan_type = 1;
    // With the flag cleared, key 6 asks for the interval; the range shown comes from the screen,
    // not from this test.
    p.ask_scan_interval = FALSE;
    ASSERT_EQ(open("62\r"), TestMachine::Ended::waiting_for_keys);
    EXPECT_TRUE(m.terminal.showed("Enter scan interval     1.9868  -    3386.0000  seconds? 2"));
    // 9765 ticks of 1/4882.8125 s.
    EXPECT_EQ(m.row(19), placed({{17, "6) Scan Interval       1.9999 seconds"}}));
    EXPECT_EQ(p.interval_code_mid, 38);
    EXPECT_EQ(p.interval_code_low, 36);
}

TEST_F(ScanScreen, EscClearsTheBufferAndSelectsTheLiveChannel) {
    p.channel = 3;
    p.dac_enable_bit = 8;
    p.live_mode = FALSE;
    p.recalibration_due = TRUE;
    p.stat_index = 7;
    // Two stray reply bytes are waiting; Esc must discard them, as waiting_count() == 0 checks.
    m.port.arrive({138, 15});
    double before = m.clock.absolute();
    ASSERT_EQ(open(esc), TestMachine::Ended::returned);
    EXPECT_EQ(sent_since(), (std::vector<int>{1, 56, 57}));
    EXPECT_EQ(m.port.waiting_count(), 0);
    EXPECT_EQ(p.key, esc);
    EXPECT_EQ(p.live_mode, TRUE);
    EXPECT_EQ(p.recalibration_due, FALSE);
    // Esc puts the program back in live mode, cancels the pending recalibration and resets
    // stat_index to 1.
    EXPECT_EQ(p.stat_index, 1);
    // No tone: only the filter's settling time passes.
    EXPECT_NEAR(m.clock.absolute() - before, 2 * 0.03 + 0.5, 1e-6);
    EXPECT_EQ(m.row(25), placed({{27, "Filter delay"}}));
}

TEST_F(ScanScreen, EscAfterAnIncompleteScanSignsOnForLiveReadings) {
    // One Normal scan of six averaged readings takes minutes; Esc during the first one cuts
    // it short, so its data ends incomplete.
    p.scan_type = 1;
    // 1024 readings per average at interval 700 make the first scan run far past the Esc at t0 +
    // 300.
    p.averaging_exponent = 10;
    p.averaging_factor = 1024;
    p.scan_interval = 700;
    double t0 = m.clock.absolute();
    m.terminal.press(enter);
    m.terminal.press_at(t0 + 300, esc);
    // "k" answers the incomplete-scan message; the Esc at t0 + 500 then leaves the screen.
    m.terminal.press_at(t0 + 400, "k");
    m.terminal.press_at(t0 + 500, esc);
    ASSERT_EQ(m.perform(open_scan_configuration), TestMachine::Ended::returned);
    EXPECT_TRUE(m.terminal.showed("Last scan was incomplete, press any key to continue"));
    EXPECT_EQ(p.scan_incomplete, TRUE);
    EXPECT_EQ(p.live_mode, TRUE);
    EXPECT_EQ(p.key, esc);

    // The sign-on after the last Esc: probes at 300 baud until the module answers, the rate
    // change to 9600, and the mode registers ending in the live-operation byte.
    std::vector<std::string> opens = m.port.opens();
    // The last two opens of COM1: are the 300-baud probing and the switch to 9600.
    ASSERT_GE(opens.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(opens.end() - 2, opens.end()),
              (std::vector<std::string>{"COM1: 300", "COM1: 9600"}));
    std::vector<int> after_esc;
    for (const WireByte& b : m.port.wire())
        if (b.from_host && b.time >= t0 + 500) after_esc.push_back(b.value);
    // The first non-zero host byte after the last Esc is the first request after the zero probes.
    auto request = std::find_if(after_esc.begin(), after_esc.end(), [](int b) { return b != 0; });
    // At least one zero probe must come before that request.
    ASSERT_NE(request, after_esc.begin());
    ASSERT_GE(after_esc.end() - request, 2);
    EXPECT_EQ(*request, 136);
    EXPECT_EQ(*(request + 1), 0);
    // The sign-on ends with the mode bytes 0, 1, 1, the last being the live-operation byte.
    EXPECT_EQ(std::vector<int>(after_esc.end() - 3, after_esc.end()), (std::vector<int>{0, 1, 1}));
}

}  // namespace
}  // namespace kestovan::testing
