/*
 * Turns curses key codes into the program's key text and decides what the terminal must draw, with
 * no curses calls of its own. translate_key maps one code at a time: fixed keys first, then single
 * bytes, then function and named keys as a 0 byte followed by a scan code. KeyDecoder wraps it for
 * a stream and drops the bytes that continue a UTF-8 character. The redraw helpers compare the
 * TerminalView last drawn with the current one to choose no rows, changed rows or all rows. The
 * remaining helpers choose the Esc delay and strip terminfo padding marks.
 */
#include "console/terminal_keys.h"
#include "console/keys.h"

#include <array>
#include <utility>

namespace kestovan {

namespace {

constexpr int nul = 0;  // Ctrl+Space, Ctrl+@
constexpr int control_c = 3;
constexpr int ascii_backspace = 8;
constexpr int line_feed = 10;
constexpr int carriage_return = 13;
constexpr int escape = 27;
constexpr int ascii_delete = 127;
// The number of function keys whose scan codes run on from f1_scan_code, so F1 to F10.
constexpr int function_keys = 10;

// Special keys and the second character of their pair: the PC keyboard's scan codes.
constexpr std::array<std::pair<int, char>, 16> special_keys{{
    {curses_key::up, 'H'},
    {curses_key::down, 'P'},
    {curses_key::left, 'K'},
    {curses_key::right, 'M'},
    {curses_key::home, 'G'},
    {curses_key::find, 'G'},
    {curses_key::keypad_upper_left, 'G'},
    {curses_key::end, 'O'},
    {curses_key::select, 'O'},
    {curses_key::keypad_lower_left, 'O'},
    {curses_key::page_up, 'I'},
    {curses_key::keypad_upper_right, 'I'},
    {curses_key::page_down, 'Q'},
    {curses_key::keypad_lower_right, 'Q'},
    {curses_key::insert_char, 'R'},
    {curses_key::delete_char, 'S'},
}};

// F1 to F10 follow each other from ';'; F11 and F12 came later and lie apart.
constexpr char f1_scan_code = ';';
constexpr char f11_scan_code = '\x85';
constexpr char f12_scan_code = '\x86';
constexpr char nul_scan_code = '\x03';
constexpr char back_tab_scan_code = '\x0f';
// The second byte for a key curses names but that has no scan code here, so the key still ends a
// wait.
constexpr char no_scan_code = '\xff';
// Codes 1 to 255 pass through as one byte of text, including bytes of 128 or more.
constexpr int last_byte = 255;

KeyMeaning key(std::string text) {
    return {KeyMeaning::Kind::key, std::move(text)};
}

// The initializer-list constructor keeps the leading NUL; building the string from a C string
// would stop at it and give empty text.
KeyMeaning special(char scan_code) {
    return key(std::string{'\0', scan_code});
}

}  // namespace

KeyMeaning translate_key(int code) {
    switch (code) {
        case carriage_return:
        case line_feed:
        case curses_key::enter:
            return key(std::string(enter_key));
        case escape:
            return key(std::string(esc_key));
        case ascii_backspace:
        case ascii_delete:
        case curses_key::backspace:
            return key(std::string(backspace_key));
        case control_c:
            return {KeyMeaning::Kind::interrupt, {}};
        case curses_key::resize:
            return {KeyMeaning::Kind::resize, {}};
        default:
            break;
    }
    if (code == nul) return special(nul_scan_code);  // a lone 0 would start a pair
    if (code > nul && code <= last_byte) return key(std::string(1, static_cast<char>(code)));
    // F1 to F10 sit at f0 + 1 to f0 + 10, so the offset is 0 to 9. For example, F3 (f0 + 3) gives
    // ';' + 2.
    if (code > curses_key::f0 && code <= curses_key::f0 + function_keys)
        return special(static_cast<char>(f1_scan_code + (code - curses_key::f0 - 1)));
    if (code == curses_key::f0 + 11) return special(f11_scan_code);
    if (code == curses_key::f0 + 12) return special(f12_scan_code);
    if (code == curses_key::back_tab) return special(back_tab_scan_code);
    // Several curses codes share one scan code, so home, find and the keypad's upper left key all
    // give the same pair.
    for (const auto& [curses_code, scan_code] : special_keys) {
        if (code == curses_code) return special(scan_code);
    }
    // Any other named key except the mouse becomes a pair with no_scan_code. A negative code, the
    // mouse and codes that were not matched fall through to Kind::none and are dropped.
    if (code >= curses_key::min && code != curses_key::mouse) return special(no_scan_code);
    return {};
}

// A bad UTF-8 sequence never blocks input. A continuation byte with nothing pending is passed
// through as a plain byte, and any byte that is not dropped sets the pending count again. For
// example, 0xc3 0xa9 gives the key 0xc3 with one byte pending, then 0xa9 is dropped and the count
// returns to 0.
KeyMeaning KeyDecoder::translate(int code) {
    constexpr int first_continuation = 0x80;
    constexpr int last_continuation = 0xbf;
    if (continuation_bytes_ > 0 && code >= first_continuation && code <= last_continuation) {
        --continuation_bytes_;
        return {};
    }
    // The lead bytes of two-, three- and four-byte characters.
    continuation_bytes_ = code >= 0xc2 && code <= 0xdf   ? 1
                          : code >= 0xe0 && code <= 0xef ? 2
                          : code >= 0xf0 && code <= 0xf4 ? 3
                                                         : 0;
    // The lead byte itself is still a key; only the bytes that follow it are dropped.
    return translate_key(code);
}

bool window_fits(int columns, int rows) {
    return columns >= needed_columns && rows >= needed_rows;
}

std::string too_small_notice(int columns, int rows) {
    return "KESTOVAN needs an 80x25 terminal; this one is " + std::to_string(columns) + "x" +
           std::to_string(rows);
}

// Bytes of 128 or more fail the range test whether char is signed or unsigned, so they show as
// '?'.
char shown_char(char cell) {
    return cell >= ' ' && cell < static_cast<char>(ascii_delete) ? cell : '?';
}

// While the window is too small, the revision is fixed at 0, so changes to the screen model during
// that time do not make two views differ; only a size change does. For example, revision 7 at
// 80x24 gives {0, 80, 24}.
TerminalView view_of(unsigned long revision, int columns, int rows) {
    return {window_fits(columns, rows) ? revision : 0, columns, rows};
}

bool needs_redraw(const std::optional<TerminalView>& last, const TerminalView& now) {
    return !last || *last != now;
}

// Only the size counts here; a changed revision alone means a partial redraw.
bool redraw_whole(const std::optional<TerminalView>& last, const TerminalView& now) {
    return !last || last->columns != now.columns || last->rows != now.rows;
}

std::bitset<Screen::rows> rows_to_draw(const Screen& screen,
                                       const std::optional<TerminalView>& last,
                                       const TerminalView& now) {
    std::bitset<Screen::rows> rows;
    if (!window_fits(now.columns, now.rows)) return rows;
    // A missing `last` returns here, so the loop below can safely dereference it.
    if (redraw_whole(last, now)) return rows.set();
    // Rows are numbered from 1; a row is drawn when its revision is newer than the revision that
    // was last drawn.
    for (int row = 1; row <= Screen::rows; ++row)
        rows[row - 1] = screen.row_revision(row) > last->revision;
    return rows;
}

std::optional<int> escape_delay_ms(const char* escdelay_variable) {
    // Long enough for an escape sequence from a local or ssh terminal to arrive whole, short
    // enough that a lone Esc feels immediate (curses' own default is a full second).
    constexpr int quick_escape_ms = 25;
    // Any value of the variable, whatever it holds, leaves the delay to curses.
    if (escdelay_variable != nullptr) return std::nullopt;
    return quick_escape_ms;
}

// Each mark is skipped from "$<" through the next '>'; a "$<" with no closing '>' is kept as text.
// For example, "ab$<5>cd" gives "abcd".
std::string without_padding(std::string_view terminfo_string) {
    std::string bytes;
    for (size_t i = 0; i < terminfo_string.size(); ++i) {
        if (terminfo_string.compare(i, 2, "$<") == 0) {
            size_t close = terminfo_string.find('>', i + 2);
            if (close != std::string_view::npos) {
                i = close;
                continue;
            }
        }
        bytes += terminfo_string[i];
    }
    return bytes;
}

}  // namespace kestovan
