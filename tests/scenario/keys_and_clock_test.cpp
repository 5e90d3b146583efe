// Keys as the program reads them, a typed line's corrections, and the time of day as it shows it.

#include <gtest/gtest.h>

#include "program/enter_number.h"
#include "program/waiting.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

const std::string cursor_down("\0P", 2);

TEST(Keys, WaitKeyGivesASpecialKeyAsTwoKeysAndPollKeyAsOnePair) {
    TestMachine m;
    m.terminal.press(cursor_down + "a" + cursor_down);
    EXPECT_EQ(wait_key(m.program), std::string(1, '\0'));
    EXPECT_EQ(wait_key(m.program), "P");  // a menu waiting for keys sees a P
    EXPECT_EQ(poll_key(m.program), "a");
    std::string pair = poll_key(m.program);
    EXPECT_EQ(pair, cursor_down);
    EXPECT_EQ(upper(pair), cursor_down);
    EXPECT_EQ(poll_key(m.program), "");
}

TEST(Keys, WaitKeySleepsUntilAKeyArrives) {
    TestMachine m;
    double t0 = m.clock.absolute();
    m.terminal.press_at(t0 + 42.5, "k");
    EXPECT_EQ(wait_key(m.program), "k");
    EXPECT_DOUBLE_EQ(m.clock.absolute(), t0 + 42.5);
}

TEST(TypedLine, BackspaceErasesBackAcrossTheRowTheLineWrappedFrom) {
    TestMachine m;
    m.console.move_cursor(5, 75);
    // "123456" fills row 5 to column 80, "78" wraps onto row 6; five Backspaces take back
    // "45678" from both rows.
    m.terminal.press("12345678\b\b\b\b\b0\r");
    double value = 0;
    ASSERT_EQ(m.perform([&](Program& p) {
        value = enter_number(p, "", EntryStyle::plain_inline, NumberType::integer);
    }),
              TestMachine::Ended::returned);
    EXPECT_EQ(value, 1230);
    EXPECT_EQ(m.rows(5, 6), std::string(74, ' ') + "1230\n");
    EXPECT_EQ(m.console.screen().cursor_row(), 5);
    EXPECT_EQ(m.console.screen().cursor_column(), 79);
}

TEST(Clock, TimeOfDayAdvancesInWholeTicksAndTextsAreFixedWidth) {
    TestMachine m;
    struct Case {
        double at;
        float shown;
        std::string date, time;
    } cases[] = {
        {0.0, 0.0f, "12-12-2026", "00:00:00"},
        {0.05, 0.0f, "12-12-2026", "00:00:00"},
        {0.06, static_cast<float>(clock_tick_seconds), "12-12-2026", "00:00:00"},
        {3723.9, static_cast<float>(67799 * clock_tick_seconds), "12-12-2026", "01:02:03"},
        {86400 + 59.0, static_cast<float>(1074 * clock_tick_seconds), "12-13-2026", "00:00:59"},
    };
    for (const auto& c : cases) {
        m.clock.set(c.at);
        EXPECT_FLOAT_EQ(seconds_since_midnight(m.program), c.shown) << c.at;
        EXPECT_EQ(date_text(m.program), c.date) << c.at;
        EXPECT_EQ(time_text(m.program), c.time) << c.at;
    }
}

TEST(Clock, ToneOnlyTakesItsDuration) {
    TestMachine m;
    double t0 = m.clock.absolute();
    tone(m.program, 880, 18.2f);
    EXPECT_NEAR(m.clock.absolute() - t0, 18.2 * clock_tick_seconds, 1e-6);
}

}  // namespace
}  // namespace kestovan::testing
