#pragma once
// A model of the text on a terminal's screen, fed with the bytes a program writes to it: just
// the part of an xterm (or vt100) that curses uses to place and change text. Attributes,
// colours, character sets and modes other than insert mode are read and dropped, so the model
// knows what each cell reads, not how it looks.

#include <cstddef>
#include <string>
#include <vector>

namespace kestovan::bench {

class TerminalModel {
  public:
    TerminalModel(int columns, int rows);

    void feed(const char* data, size_t size);
    // One row, 1-based, with its trailing blanks removed.
    std::string row(int r) const;
    int rows() const { return rows_; }
    // Control sequences the model does not know and has dropped: when it is not 0, the rows may
    // not read as the real terminal shows them.
    long unknown_sequences() const { return unknown_; }

  private:
    enum class State { text, escape, charset, csi };

    void put(char c);
    void control(char c);
    void escape(char c);
    void csi(char final_byte);
    int param(size_t i, int fallback) const;
    void line_feed();
    void scroll_up();
    void erase(int row, int from, int to);
    void move_to(int row, int column);

    int columns_;
    int rows_;
    std::vector<std::string> cells_;
    int row_ = 0;  // 0-based cursor
    int column_ = 0;
    bool wrap_pending_ = false;  // the last column was written: the next character wraps
    bool insert_mode_ = false;
    int top_ = 0;  // scrolling region, inclusive
    int bottom_;
    int saved_row_ = 0;
    int saved_column_ = 0;
    char last_ = ' ';  // the last character written, for the repeat sequence
    State state_ = State::text;
    std::string sequence_;  // parameter and intermediate bytes of a control sequence
    long unknown_ = 0;
};

}  // namespace kestovan::bench
