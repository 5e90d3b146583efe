/*
 * Tests the curses console layer: how key codes become the program's key texts, and how a stateful
 * decoder folds a multi-byte character into one press. It also covers the helpers for exit status,
 * window size, displayed characters, redraw decisions, escape delay and terminfo padding.
 * PresentedWindow stands in for the presenter's window, so the redraw rules can be checked row by
 * row against the Screen model.
 */
#include <gtest/gtest.h>

#include <bitset>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal_keys.h"

namespace kestovan {
namespace {

using Kind = KeyMeaning::Kind;

// One row of the key table: name labels the generated test, code is what curses delivers, and text
// is the key text expected back.
struct KeyCase {
    const char* name;
    int code;
    std::string text;
};

class KeyTranslation : public testing::TestWithParam<KeyCase> {};

// Every code in the table must come back as an ordinary key. Enter, carriage return and line feed
// share one text, as do the three erase codes. Named special keys give two-byte texts led by a
// zero byte, and several curses codes can share one of them. Unknown special codes all share a
// single fallback text.
TEST_P(KeyTranslation, GivesTheProgramsKeyText) {
    KeyMeaning meaning = translate_key(GetParam().code);
    EXPECT_EQ(meaning.kind, Kind::key);
    EXPECT_EQ(meaning.text, GetParam().text);
}

// Written out as the program compares them, not computed from the table under test.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTranslation,
    testing::Values(
        KeyCase{"carriage_return", 13, "\r"}, KeyCase{"line_feed", 10, "\r"},
        KeyCase{"keypad_enter", curses_key::enter, "\r"}, KeyCase{"escape", 27, "\x1b"},
        KeyCase{"ascii_delete", 127, "\b"}, KeyCase{"control_h", 8, "\b"},
        KeyCase{"backspace", curses_key::backspace, "\b"}, KeyCase{"space", ' ', " "},
        KeyCase{"digit", '4', "4"}, KeyCase{"lower_case", 'q', "q"}, KeyCase{"tilde", '~', "~"},
        KeyCase{"up", curses_key::up, std::string("\0H", 2)},
        KeyCase{"down", curses_key::down, std::string("\0P", 2)},
        KeyCase{"left", curses_key::left, std::string("\0K", 2)},
        KeyCase{"right", curses_key::right, std::string("\0M", 2)},
        KeyCase{"home", curses_key::home, std::string("\0G", 2)},
        KeyCase{"home_as_find", curses_key::find, std::string("\0G", 2)},
        KeyCase{"keypad_home", curses_key::keypad_upper_left, std::string("\0G", 2)},
        KeyCase{"end", curses_key::end, std::string("\0O", 2)},
        KeyCase{"end_as_select", curses_key::select, std::string("\0O", 2)},
        KeyCase{"keypad_end", curses_key::keypad_lower_left, std::string("\0O", 2)},
        KeyCase{"page_up", curses_key::page_up, std::string("\0I", 2)},
        KeyCase{"keypad_page_up", curses_key::keypad_upper_right, std::string("\0I", 2)},
        KeyCase{"page_down", curses_key::page_down, std::string("\0Q", 2)},
        KeyCase{"keypad_page_down", curses_key::keypad_lower_right, std::string("\0Q", 2)},
        KeyCase{"insert", curses_key::insert_char, std::string("\0R", 2)},
        KeyCase{"delete", curses_key::delete_char, std::string("\0S", 2)},
        KeyCase{"f1", curses_key::f0 + 1, std::string("\0;", 2)},
        KeyCase{"f2", curses_key::f0 + 2, std::string("\0<", 2)},
        KeyCase{"f3", curses_key::f0 + 3, std::string("\0=", 2)},
        KeyCase{"f4", curses_key::f0 + 4, std::string("\0>", 2)},
        KeyCase{"f5", curses_key::f0 + 5, std::string("\0?", 2)},
        KeyCase{"f6", curses_key::f0 + 6, std::string("\0@", 2)},
        KeyCase{"f7", curses_key::f0 + 7, std::string("\0A", 2)},
        KeyCase{"f8", curses_key::f0 + 8, std::string("\0B", 2)},
        KeyCase{"f9", curses_key::f0 + 9, std::string("\0C", 2)},
        KeyCase{"f10", curses_key::f0 + 10, std::string("\0D", 2)},
        // Keys that a "press any key" wait must not miss.
        KeyCase{"tab", 9, "\t"}, KeyCase{"control_a", 1, "\x01"}, KeyCase{"control_z", 26, "\x1a"},
        KeyCase{"control_backslash", 28, "\x1c"}, KeyCase{"control_underscore", 31, "\x1f"},
        KeyCase{"control_space", 0, std::string("\0\x03", 2)}, KeyCase{"byte_128", 0x80, "\x80"},
        KeyCase{"latin1_e_acute", 0xe9, "\xe9"}, KeyCase{"byte_255", 0xff, "\xff"},
        KeyCase{"f11", curses_key::f0 + 11, std::string("\0\x85", 2)},
        KeyCase{"f12", curses_key::f0 + 12, std::string("\0\x86", 2)},
        KeyCase{"shift_tab", curses_key::back_tab, std::string("\0\x0f", 2)},
        KeyCase{"shift_f1", curses_key::f0 + 13, std::string("\0\xff", 2)},
        KeyCase{"keypad_centre", 0536, std::string("\0\xff", 2)},
        KeyCase{"shift_left", 0611, std::string("\0\xff", 2)},
        KeyCase{"user_defined_key", 01000, std::string("\0\xff", 2)}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

struct OtherCase {
    const char* name;
    int code;
    Kind kind;
};

class OtherCodes : public testing::TestWithParam<OtherCase> {};

// Control-C, resize, mouse and the no-key code -1 all carry empty text; only control-C and resize
// get a kind other than none.
TEST_P(OtherCodes, AreNotKeys) {
    KeyMeaning meaning = translate_key(GetParam().code);
    EXPECT_EQ(meaning.kind, GetParam().kind);
    EXPECT_EQ(meaning.text, "");
}

INSTANTIATE_TEST_SUITE_P(Codes, OtherCodes,
                         testing::Values(OtherCase{"control_c", 3, Kind::interrupt},
                                         OtherCase{"resize", curses_key::resize, Kind::resize},
                                         OtherCase{"mouse", 0631, Kind::none},
                                         OtherCase{"no_key", -1, Kind::none}),
                         [](const testing::TestParamInfo<OtherCase>& info) {
                             return info.param.name;
                         });

// One press of a character outside ASCII is one key, however many UTF-8 bytes carry it.
TEST(KeyDecoder, GivesOneKeyPerPress) {
    // A lead byte is reported at once as a key with its own text, and the continuation bytes that
    // follow are swallowed. Any other key breaks off the sequence and passes through, and a
    // continuation byte with no lead becomes a key of its own. A fresh decoder per case keeps one
    // case's pending lead from reaching the next.
    struct Case {
        const char* what;
        std::vector<int> codes;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"two-byte character", {0xc3, 0xa9}, {"\xc3"}},
        {"three-byte character", {0xe2, 0x82, 0xac}, {"\xe2"}},
        {"four-byte character", {0xf0, 0x9f, 0x98, 0x80}, {"\xf0"}},
        {"two characters in a row", {0xc3, 0xa9, 0xc3, 0xbc}, {"\xc3", "\xc3"}},
        {"character then ASCII", {0xc3, 0xa9, 'q'}, {"\xc3", "q"}},
        {"Latin-1 byte then ASCII", {0xe9, 'q'}, {"\xe9", "q"}},
        {"lone continuation byte", {0xa9, 0xa9}, {"\xa9", "\xa9"}},
        {"lead byte cut short by a key", {0xe2, 'q', 0x82}, {"\xe2", "q", "\x82"}},
        {"lead byte cut short by a special key",
         {0xc3, curses_key::up, 0xa9},
         {"\xc3", std::string("\0H", 2), "\xa9"}},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        std::vector<std::string> keys;
        for (int code : c.codes) {
            KeyMeaning meaning = decoder.translate(code);
            if (meaning.kind == Kind::key) keys.push_back(meaning.text);
        }
        EXPECT_EQ(keys, c.keys) << c.what;
    }
}

// Each status is 128 plus the signal number, so signal 2 gives 130.
TEST(TerminateStatus, IsWhatAShellReportsForTheSignal) {
    EXPECT_EQ(terminate_status(2), 130);
    EXPECT_EQ(terminate_status(15), 143);
    EXPECT_EQ(terminate_status(1), 129);
}

TEST(TooSmallNotice, NamesTheWindowsSizeColumnsFirst) {
    EXPECT_EQ(too_small_notice(80, 24), "KESTOVAN needs an 80x25 terminal; this one is 80x24");
    EXPECT_EQ(too_small_notice(132, 7), "KESTOVAN needs an 80x25 terminal; this one is 132x7");
}

// Both limits must hold, so 80x24 and 79x25 each fail.
TEST(WindowFits, NeedsBothEightyColumnsAndTwentyFiveRows) {
    struct Case {
        int columns, rows;
        bool fits;
    };
    for (Case c : {Case{80, 25, true}, Case{200, 60, true}, Case{80, 24, false},
                   Case{79, 25, false}, Case{79, 24, false}, Case{0, 0, false}}) {
        EXPECT_EQ(window_fits(c.columns, c.rows), c.fits) << c.columns << "x" << c.rows;
    }
}

// Printable ASCII from space to tilde is kept; control bytes, DEL and bytes above 127 all show as
// '?'.
TEST(ShownChar, KeepsPrintableAsciiAndMasksEverythingElse) {
    struct Case {
        char cell, shown;
    };
    for (Case c : {Case{' ', ' '}, Case{'A', 'A'}, Case{'~', '~'}, Case{'*', '*'}, Case{'\0', '?'},
                   Case{'\x1b', '?'}, Case{'\r', '?'}, Case{'\x7f', '?'}, Case{'\xb0', '?'}}) {
        EXPECT_EQ(shown_char(c.cell), c.shown) << static_cast<int>(c.cell);
    }
}

// With no earlier view the first present draws, even when the window is too small.
TEST(Redraw, FirstPresentAlwaysDraws) {
    EXPECT_TRUE(needs_redraw(std::nullopt, view_of(0, 80, 25)));
    EXPECT_TRUE(needs_redraw(std::nullopt, view_of(0, 80, 24)));
}

// A size change always redraws, so the notice or the full screen replaces what was there. A screen
// change redraws only while the window fits.
TEST(Redraw, FollowsTheScreensChangesAndTheWindowsSize) {
    struct Case {
        const char* what;
        TerminalView before, after;
        bool redraw;
    };
    const Case cases[] = {
        {"nothing changed", view_of(7, 80, 25), view_of(7, 80, 25), false},
        {"the screen changed", view_of(7, 80, 25), view_of(8, 80, 25), true},
        {"the window grew", view_of(7, 80, 25), view_of(7, 100, 30), true},
        {"the window shrank", view_of(7, 80, 25), view_of(7, 80, 24), true},
        {"the window grew back", view_of(7, 80, 24), view_of(7, 80, 25), true},
        {"the screen changed back after a resize", view_of(9, 80, 24), view_of(7, 80, 25), true},
        {"the screen changed while too small", view_of(7, 80, 24), view_of(8, 80, 24), false},
        {"a too small window changed size", view_of(7, 80, 24), view_of(7, 60, 24), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(needs_redraw(c.before, c.after), c.redraw) << c.what;
    }
}

// The window of the curses presenter: each present() hands it only the rows rows_to_draw()
// names, and it keeps every other row as last drawn. A resize leaves it holding rubbish, and
// the rules must see it from the size alone.
class PresentedWindow {
  public:
    // Filling with '#' models the rubbish a resized window holds. A check against the screen text
    // then fails unless the next present repaints every row.
    void resize(int columns, int rows) {
        columns_ = columns;
        rows_ = rows;
        lines_.assign(rows, std::string(columns, '#'));
    }
    // The number of rows handed over.
    int present(const Screen& screen) {
        // The screen's revision together with the window size forms the view that is compared with
        // the one last drawn.
        TerminalView now = view_of(screen.revision(), columns_, rows_);
        if (!needs_redraw(drawn_, now)) return 0;
        int handed = 0;
        if (window_fits(columns_, rows_)) {
            // Blanking before copying means any row that rows_to_draw leaves out shows as spaces
            // rather than stale text.
            if (redraw_whole(drawn_, now)) lines_.assign(rows_, std::string(columns_, ' '));
            std::bitset<Screen::rows> rows = rows_to_draw(screen, drawn_, now);
            // Screen rows are numbered from 1, while the bitset and lines_ count from 0. Only the
            // first 80 columns of a line are replaced, so a wider window keeps its extra columns.
            for (int r = 1; r <= Screen::rows; ++r) {
                if (!rows[r - 1]) continue;
                lines_[r - 1].replace(0, Screen::columns, screen.row_text(r));
                ++handed;
            }
        } else {
            lines_.assign(rows_, std::string(columns_, ' '));
            // The notice is inserted at the start of the blank row, and resize then cuts the row
            // back to the window's width, so a narrow window shows only its first columns.
            lines_[0].replace(0, 0, too_small_notice(columns_, rows_));
            lines_[0].resize(columns_);
        }
        // The view is recorded even when the window is too small, so the next present compares
        // against the size the notice was drawn at.
        drawn_ = now;
        return handed;
    }
    // The screen model as the window shows it (its first 80 columns of 25 rows).
    std::string shown() const {
        // Rows past the window's own height are left out, so a window shorter than 25 rows cannot
        // match the full screen text.
        std::string text;
        for (int r = 0; r < Screen::rows && r < rows_; ++r)
            text += lines_[r].substr(0, Screen::columns) + '\n';
        return text;
    }
    const std::string& line(int row) const { return lines_[row - 1]; }

  private:
    int columns_ = 0, rows_ = 0;
    std::vector<std::string> lines_;
    std::optional<TerminalView> drawn_;
};

// Steps run in order on one screen and one window, and each step expects a count of rows handed
// over. Moving the cursor alone hands over none, and a line written on row 24 scrolls and hands
// over 24. While the window is too small nothing is handed over and row 1 holds the notice.
TEST(Present, HandsOverTheChangedRowsAndEverythingAfterAClearAScrollOrAResize) {
    Screen screen;
    PresentedWindow window;
    window.resize(80, 25);
    auto write_at = [&](int row, std::string_view text, Ending ending = Ending::stay) {
        screen.move_cursor(row, 1);
        screen.write(text, ending);
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        int rows_handed;
        bool fits = true;
    };
    const std::vector<Step> steps = {
        {"the first present", [] {}, 25},
        {"nothing changed", [] {}, 0},
        {"a reading line", [&] { write_at(3, " 8,388,607   2.500000", Ending::line); }, 1},
        {"the cursor moved", [&] { screen.move_cursor(10, 10); }, 0},
        {"the next line and the spinner",
         [&] {
             write_at(4, " 8,388,600", Ending::line);
             write_at(5, "*");
         },
         2},
        {"the screen cleared", [&] { screen.clear(); }, 25},
        {"a line on row 24 scrolls",
         [&] {
             write_at(10, "kept");
             write_at(24, "bottom", Ending::line);
         },
         24},
        {"the window shrank below 80x25",
         [&] {
             window.resize(80, 24);
             // Text written while the window is too small still reaches the screen model, and the
             // full redraw on growing back must show it.
             write_at(12, "written while too small");
         },
         0, false},
        {"the window grew back", [&] { window.resize(80, 25); }, 25},
        {"a larger window",
         [&] {
             window.resize(100, 30);
             write_at(2, "wide");
         },
         25},
        {"one row in the larger window", [&] { write_at(7, "seven"); }, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(window.present(screen), step.rows_handed);
        if (step.fits) {
            EXPECT_EQ(window.shown(), screen.text());
        } else {
            // 51 is the length of the notice for 80x24.
            EXPECT_EQ(window.line(1).substr(0, 51), too_small_notice(80, 24));
        }
    }
}

// With no setting the delay is 25 ms. Any value the user sets, even an empty one, yields nullopt,
// so no delay is chosen here.
TEST(EscapeDelay, IsShortUnlessTheUserSetsIt) {
    EXPECT_EQ(escape_delay_ms(nullptr), 25);
    EXPECT_EQ(escape_delay_ms("1000"), std::nullopt);
    EXPECT_EQ(escape_delay_ms(""), std::nullopt);
}

// Only complete $<...> marks are removed. A dollar not followed by '<', or a '<' with no closing
// '>', is kept as written.
TEST(WithoutPadding, DropsCursesDelayMarksOnly) {
    struct Case {
        std::string terminfo, bytes;
    };
    for (const Case& c : {Case{"\x1b[?1049l", "\x1b[?1049l"}, Case{"\x1b[m$<2>", "\x1b[m"},
                          Case{"a$<5*/>b$<1>c", "abc"}, Case{"cost $5", "cost $5"},
                          Case{"open $<", "open $<"}, Case{"", ""}}) {
        EXPECT_EQ(without_padding(c.terminfo), c.bytes) << c.terminfo;
    }
}

}  // namespace
}  // namespace kestovan
