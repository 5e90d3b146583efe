/*
 * Checks the console Screen model. It covers how written text moves the cursor by zone steps, line
 * ends and wrapping past column 80, and how a line end scrolls rows 1-24 but leaves status row 25
 * alone. It also checks how the screen revision and the per-row revisions report which rows
 * changed. The helpers print_at, rows_changed_since and rows_from build each case and compare the
 * changed rows with an expected list.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestovan {
namespace {

// Thirteen characters from column 1 leave the cursor on column 14, and the zone step moves it to
// 15. The same text from column 60 ends on column 73; there the step ends the line instead,
// putting the cursor on row 4, column 1.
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
    // row1, row23 and row24 are the expected starts of those rows after the line end. For row 24
    // every row moves up one, so "top" leaves row 1, "bottom" lands on row 23 and row 24 reads as
    // blanks.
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
        // Column 7 puts the cursor mid-row, so the checks also show that a line end returns it to
        // column 1.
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
    // "next" covers columns 1-4, columns 5-9 stay blank and "hint" keeps columns 10-13.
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
    // Nine blank cells come before "hint", which started at column 10; row_text returns blank
    // cells as spaces.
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
    // row_text is indexed from zero, so substr(77) starts at column 78: "abc" fills columns 78-80
    // and "de" wraps to columns 1-2 of row 6.
    EXPECT_EQ(s.row_text(5).substr(77), "abc");
    EXPECT_EQ(s.row_text(6).substr(0, 2), "de");
}

// Moves the cursor and then writes, so each case starts at an exact cell.
void print_at(Screen& s, int row, int column, std::string_view text, Ending ending = Ending::stay) {
    s.move_cursor(row, column);
    s.write(text, ending);
}

// The rows whose cells changed since revision `since`, as the presenter asks for them.
std::vector<int> rows_changed_since(const Screen& s, unsigned long since) {
    std::vector<int> rows;
    // Only revisions strictly newer than since count, so a row last changed at exactly since is
    // not reported.
    for (int r = 1; r <= Screen::rows; ++r)
        if (s.row_revision(r) > since) rows.push_back(r);
    return rows;
}

// Both ends are included, so rows_from(1, 24) gives 24 rows.
std::vector<int> rows_from(int first, int last) {
    std::vector<int> rows;
    for (int r = first; r <= last; ++r) rows.push_back(r);
    return rows;
}

TEST(ScreenChanges, EachRowKnowsWhenItsCellsLastChanged) {
    struct Case {
        const char* what;
        std::function<void(Screen&)> change;
        std::vector<int> rows;
    };
    // Each case runs on a fresh screen whose rows all start with "row N". Rewriting identical text
    // or only moving the cursor changes no row. A zone step from column 1 writes over "row 3" and
    // so changes that row.
    const std::vector<Case> cases = {
        {"a text on one row", [](Screen& s) { print_at(s, 5, 3, "abc"); }, {5}},
        {"the same text again", [](Screen& s) { print_at(s, 3, 1, "row 3"); }, {}},
        {"one character of a row", [](Screen& s) { print_at(s, 3, 5, "X"); }, {3}},
        {"a cursor move only", [](Screen& s) { s.move_cursor(20, 40); }, {}},
        {"text past column 80", [](Screen& s) { print_at(s, 7, 78, "abcde"); }, {7, 8}},
        {"a line end on row 23", [](Screen& s) { print_at(s, 23, 1, "x", Ending::line); }, {23}},
        {"a line end on row 24 scrolls rows 1-24",
         [](Screen& s) {
             s.move_cursor(24, 7);
             s.line_end();
         },
         rows_from(1, 24)},
        {"a zone step over text", [](Screen& s) { print_at(s, 3, 1, "", Ending::zone); }, {3}},
        {"the status line blanked", [](Screen& s) { s.blank_row(25); }, {25}},
        {"the screen cleared", [](Screen& s) { s.clear(); }, rows_from(1, 25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        for (int r = 1; r <= Screen::rows; ++r) print_at(s, r, 1, "row " + std::to_string(r));
        // Taken after the setup, so only rows touched by the change can be newer.
        unsigned long before = s.revision();
        c.change(s);
        EXPECT_EQ(rows_changed_since(s, before), c.rows);
        // The screen revision advances on every case, including those that alter no cell, such as
        // a cursor move.
        EXPECT_GT(s.revision(), before);
        // No row revision may run ahead of the screen revision.
        for (int r = 1; r <= Screen::rows; ++r) EXPECT_LE(s.row_revision(r), s.revision()) << r;
    }
}

}  // namespace
}  // namespace kestovan
