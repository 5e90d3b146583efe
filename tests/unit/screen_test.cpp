#include "console/screen.h"

#include <gtest/gtest.h>

namespace kestovan {
namespace {

TEST(Screen, ZoneStepStopsAtNextZoneOrEndsTheLine) {
    Screen s;
    s.write("1234567890123", Ending::zone);
    EXPECT_EQ(s.cursor_column(), 15);
    s.move_cursor(3, 60);
    s.write("1234567890123", Ending::zone);
    EXPECT_EQ(s.cursor_row(), 4);
    EXPECT_EQ(s.cursor_column(), 1);
}

// A line end on row 24 scrolls rows 1-24; on row 25 the cursor stays on row 25 and nothing
// scrolls, so the status line keeps its text there.
TEST(Screen, LineEndAtTheBottomScrollsRowsOneTo24OrNothing) {
    struct Case {
        int row;
        const char *row1, *row23, *row24;
    } cases[] = {
        {24, "   ", "bottom", "      "},
        {25, "top", "      ", "bottom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Screen s;
        s.move_cursor(1, 1);
        s.write("top", Ending::stay);
        s.move_cursor(24, 1);
        s.write("bottom", Ending::stay);
        s.move_cursor(25, 1);
        s.write("status", Ending::stay);
        s.move_cursor(c.row, 7);
        s.line_end();
        EXPECT_EQ(s.cursor_row(), c.row);
        EXPECT_EQ(s.cursor_column(), 1);
        EXPECT_EQ(s.row_text(1).substr(0, 3), c.row1);
        EXPECT_EQ(s.row_text(23).substr(0, 6), c.row23);
        EXPECT_EQ(s.row_text(24).substr(0, 6), c.row24);
        EXPECT_EQ(s.row_text(25).substr(0, 6), "status");
    }
    // What follows a line end on row 25 is written over the same row.
    Screen s;
    s.move_cursor(25, 10);
    s.write("hint", Ending::line);
    s.write("next", Ending::line);
    EXPECT_EQ(s.row_text(25).substr(0, 13), "next     hint");
}

TEST(Screen, LineEndOnRow25StaysOnRow25AndScrollsNothing) {
    Screen s;
    s.move_cursor(1, 1);
    s.write("top", Ending::stay);
    s.move_cursor(24, 1);
    s.write("bottom", Ending::stay);
    s.move_cursor(25, 10);
    s.write("hint", Ending::line);
    EXPECT_EQ(s.cursor_row(), 25);
    EXPECT_EQ(s.cursor_column(), 1);
    EXPECT_EQ(s.row_text(25).substr(0, 13), "         hint");
    EXPECT_EQ(s.row_text(24).substr(0, 6), "bottom");
    EXPECT_EQ(s.row_text(1).substr(0, 3), "top");
    // What follows is written over the same row.
    s.write("next", Ending::line);
    EXPECT_EQ(s.row_text(25).substr(0, 13), "next     hint");
    EXPECT_EQ(s.row_text(24).substr(0, 6), "bottom");
}

TEST(Screen, TextPastColumn80ContinuesOnTheNextRow) {
    Screen s;
    s.move_cursor(5, 78);
    s.write("abcde", Ending::stay);
    EXPECT_EQ(s.row_text(5).substr(77), "abc");
    EXPECT_EQ(s.row_text(6).substr(0, 2), "de");
}

}  // namespace
}  // namespace kestovan
