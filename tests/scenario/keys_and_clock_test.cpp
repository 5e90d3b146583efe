// Keys as the program reads them, a typed line's corrections, and the clocks as it reads them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "program/enter_number.h"
#include "program/waiting.h"
#include "scenario/clock_scenario.h"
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

// The texts read the wall clock, date and time from one reading; the timer reads the steady
// clock, in whole ticks, and goes on at its own pace whatever the wall clock does.
TEST(Clock, TextsFollowTheWallClockAndTheTimerDoesNot) {
    struct Case {
        const char* change;
        std::string before, after;  // date and time half a second before and after the change
    } cases[] = {
        {"stepped back 2 s", "12-12-2026 13:00:09", "12-12-2026 13:00:08"},
        {"stepped forward 5 s", "12-12-2026 13:00:09", "12-12-2026 13:00:15"},
        {"spring change", "03-28-2027 01:59:59", "03-28-2027 03:00:00"},
        {"autumn change", "10-31-2027 02:59:59", "10-31-2027 02:00:00"},
        {"midnight", "12-12-2026 23:59:59", "12-13-2026 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        TestMachine m;
        double at = arrange_wall_clock_change(m.clock, wall_clock_change(c.change), 10);
        auto texts = [&] { return date_text(m.program) + " " + time_text(m.program); };
        idle_until(m.program, at - 0.5);
        EXPECT_EQ(texts(), c.before);
        double timer_before = timer_seconds(m.program);
        idle_until(m.program, at + 0.5);
        EXPECT_EQ(texts(), c.after);
        double timer_step = timer_seconds(m.program) - timer_before;
        EXPECT_NEAR(timer_step, 1.0, clock_tick_seconds);
        EXPECT_NEAR(timer_step / clock_tick_seconds, std::round(timer_step / clock_tick_seconds),
                    1e-6);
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
