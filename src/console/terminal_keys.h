#pragma once
// The rules of the real terminal that need no terminal: how a key code from curses becomes the
// program's key text, what is shown while the window is too small, and when the screen must be
// drawn again. Kept apart from curses so that tests run without a terminal.

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace kestovan {

// Key codes as curses' getch() reports them. The values are curses' own; the curses backend
// checks at compile time that they agree with its header.
namespace curses_key {
inline constexpr int down = 0402;
inline constexpr int up = 0403;
inline constexpr int left = 0404;
inline constexpr int right = 0405;
inline constexpr int min = 0401;  // the lowest code of a key that is not a character
inline constexpr int home = 0406;
inline constexpr int backspace = 0407;
inline constexpr int f0 = 0410;  // F1 is f0 + 1
inline constexpr int delete_char = 0512;
inline constexpr int insert_char = 0513;
inline constexpr int page_down = 0522;
inline constexpr int page_up = 0523;
inline constexpr int enter = 0527;
inline constexpr int keypad_upper_left = 0534;   // Home on the numeric keypad
inline constexpr int keypad_upper_right = 0535;  // PgUp on the numeric keypad
inline constexpr int keypad_lower_left = 0537;   // End on the numeric keypad
inline constexpr int keypad_lower_right = 0540;  // PgDn on the numeric keypad
inline constexpr int back_tab = 0541;            // Shift+Tab
inline constexpr int end = 0550;
inline constexpr int find = 0552;    // what some terminals send for Home
inline constexpr int select = 0601;  // what some terminals send for End
inline constexpr int mouse = 0631;
inline constexpr int resize = 0632;
}  // namespace curses_key

// What one code from getch() means to the program.
struct KeyMeaning {
    enum class Kind {
        none,       // not a key the program knows: dropped
        key,        // `text` is appended to the key queue
        resize,     // the window changed size: redraw
        interrupt,  // Ctrl+C, which raw mode delivers as a byte instead of SIGINT
    };
    Kind kind = Kind::none;
    std::string text;
};

// Every key the terminal delivers is a key to the program, so a "press any key" wait ends on
// it: control characters as themselves, a byte of 128 or more as itself, and the keys curses
// names as the PC keyboard's pair of 0 and a scan code. A key without a scan code of its own
// (Shift+F5, the keypad's centre ...) is 0 and 255, which no screen gives a meaning.
KeyMeaning translate_key(int code);

// translate_key over a stream of codes. A character outside ASCII arrives as two to four UTF-8
// bytes for one press: the first byte is the key and the bytes that continue it are dropped.
class KeyDecoder {
  public:
    KeyMeaning translate(int code);

  private:
    int continuation_bytes_ = 0;
};

// The exit status of a program ended by `signal_number`, as shells report it.
constexpr int terminate_status(int signal_number) {
    return 128 + signal_number;
}

// The smallest window that holds the whole screen model.
inline constexpr int needed_columns = 80;
inline constexpr int needed_rows = 25;

bool window_fits(int columns, int rows);
// Shown instead of the screen while the window is too small.
std::string too_small_notice(int columns, int rows);

// A screen cell as the terminal shows it: printable ASCII as itself, anything else as "?", so a
// stray control byte can never move the terminal's cursor or change its modes.
char shown_char(char cell);

// What one present() would show. While the window is too small the screen model's changes are
// not shown, so they do not count.
struct TerminalView {
    unsigned long revision = 0;
    int columns = 0;
    int rows = 0;
    bool operator==(const TerminalView&) const = default;
};

TerminalView view_of(unsigned long revision, int columns, int rows);
// `last` is what was drawn, or nothing when the terminal's contents are unknown (at the start
// and after a resize).
bool needs_redraw(const std::optional<TerminalView>& last, const TerminalView& now);
// Every cell must be drawn afresh: the terminal's contents are unknown or the window has
// another size than when `last` was drawn.
bool redraw_whole(const std::optional<TerminalView>& last, const TerminalView& now);
// The rows of the screen model one present() hands the terminal (bit 0 is row 1): all of them
// after redraw_whole, else those changed since `last` was drawn; none while the window is too
// small to show them.
std::bitset<Screen::rows> rows_to_draw(const Screen& screen,
                                       const std::optional<TerminalView>& last,
                                       const TerminalView& now);

// The Esc delay to give curses, or nothing to leave curses to the user's ESCDELAY variable.
// `escdelay_variable` is the variable's value, or null when it is not set.
std::optional<int> escape_delay_ms(const char* escdelay_variable);

// A terminfo string as bytes to write straight to the terminal: curses' padding marks
// ("$<5>", "$<2*/>") are dropped, since only curses knows how to turn them into delays.
std::string without_padding(std::string_view terminfo_string);

}  // namespace kestovan
