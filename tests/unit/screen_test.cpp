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

TEST(Screen, LineEndOnRow24ScrollsRowsOneTo24Only) {
    Screen s;
    s.move_cursor(1, 1);
    s.write("top", Ending::stay);
    s.move_cursor(25, 1);
    s.write("status", Ending::stay);
    s.move_cursor(24, 1);
    s.write("bottom", Ending::line);
    EXPECT_EQ(s.row_text(23).substr(0, 6), "bottom");
    EXPECT_EQ(s.row_text(1).substr(0, 3), "   ");
    EXPECT_EQ(s.row_text(25).substr(0, 6), "status");
    EXPECT_EQ(s.cursor_row(), 24);
    EXPECT_EQ(s.cursor_column(), 1);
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
