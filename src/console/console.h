#pragma once
// The console operations every screen uses: cursor, text and numbers on the screen model, and
// the queue of keys typed on the terminal. Waiting for a key lives with the program's waits
// (program/waiting.h), because every wait also keeps the serial receive buffer filling.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "console/terminal.h"

namespace kestovan {

class Console {
  public:
    explicit Console(Terminal& terminal) : terminal_(terminal) {}

    void clear_screen() { screen_.clear(); }
    void move_cursor(int row, int column) { screen_.move_cursor(row, column); }
    void move_cursor(int column) { screen_.move_to_column(column); }
    int cursor_row() const { return screen_.cursor_row(); }

    void print_text(std::string_view text, Ending ending) { screen_.write(text, ending); }
    // move_cursor, then print_text: how every screen places its items.
    void print_at(int row, int column, std::string_view text, Ending ending) {
        screen_.move_cursor(row, column);
        screen_.write(text, ending);
    }
    void print_number(int32_t value, Ending ending);
    void print_number(float value, Ending ending);
    void print_number(double value, Ending ending);
    void print_masked(std::string_view mask, float value, Ending ending);
    void print_masked(std::string_view mask, double value, Ending ending);
    void line_end() { screen_.line_end(); }

    // Row 25 blanked without scrolling, the cursor left at row 25, column 57.
    void clear_status_line();
    void beep() { terminal_.bell(); }

    // Keys: the terminal's keys are gathered by pump(); take_key() never waits.
    void pump() { terminal_.read_keys(keys_); }
    bool key_waiting() const { return !keys_.empty(); }
    // How many characters wait in the queue: a mark between the keys typed before and after.
    size_t keys_queued() const { return keys_.size(); }
    // One key: a special key as its two-character pair when `whole_pair`, else its halves one
    // after the other. The empty text when none is waiting.
    std::string take_key(bool whole_pair);
    // Takes the first `key` typed out of the queue, wherever it stands among the keys waiting,
    // past the first `skipped` characters (keys typed before a mark); the others stay as they
    // were. False when none is waiting there.
    bool take_typed(std::string_view key, size_t skipped = 0);
    void present() { terminal_.present(screen_); }
    // How soon present() must come again for a change the terminal put off; infinity for none.
    double seconds_until_shown() const { return terminal_.seconds_until_shown(); }
    int wait_handle() const { return terminal_.wait_handle(); }

    const Screen& screen() const { return screen_; }
    Screen& screen() { return screen_; }

  private:
    Terminal& terminal_;
    Screen screen_;
    std::string keys_;
};

std::string blanks(int n);
std::string upper(std::string_view text);

}  // namespace kestovan
