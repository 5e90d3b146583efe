/*
 * Keeps a grid of rows by columns characters and updates it byte by byte. feed() runs a small
 * state machine that sends plain bytes to put(), C0 controls to control(), escapes to escape() and
 * CSI sequences, once their final byte arrives, to csi(). These handlers share the cursor, the
 * pending-wrap flag, the scrolling region and the gathered parameter text. Scrolling deletes and
 * inserts whole row strings inside the region, so every row keeps exactly columns characters.
 * Sequences the model does not handle are counted, not drawn.
 */
#include "terminal_model.h"

#include <algorithm>
#include <cstdlib>

namespace kestovan::bench {

namespace {
constexpr char esc = '\x1b';
constexpr int tab_width = 8;
constexpr int insert_mode = 4;
constexpr int alternate_screen = 1049;
}  // namespace

// The scrolling region starts as the whole screen, rows 0 to rows-1, and each row starts as
// columns blanks.
TerminalModel::TerminalModel(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(rows, std::string(columns, ' ')), bottom_(rows - 1) {}

void TerminalModel::feed(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        char c = data[i];
        // The state outlives a call, so a sequence split across reads, such as ESC at the end of
        // one buffer and [2J at the start of the next, is still recognised.
        switch (state_) {
            case State::text:
                if (c == esc) {
                    state_ = State::escape;
                } else if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
                    control(c);
                } else if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
                    // A character of several UTF-8 bytes takes one cell; curses programs that
                    // write only ASCII never send one.
                    put(static_cast<unsigned char>(c) < 0x80 ? c : '?');
                }
                break;
            case State::escape:
                escape(c);
                break;
            case State::charset:
                state_ = State::text;  // the character set named: dropped
                break;
            case State::csi:
                // Bytes 0x40-0x7e end the sequence; digits, ';' and '?' before them are gathered
                // for param(). An ESC here reaches control(), which ignores it.
                if (c >= 0x40 && c <= 0x7e) {
                    csi(c);
                    state_ = State::text;
                } else if (static_cast<unsigned char>(c) < 0x20) {
                    control(c);  // a control inside a sequence acts at once
                } else {
                    sequence_ += c;
                }
                break;
        }
    }
}

std::string TerminalModel::row(int r) const {
    std::string text = cells_.at(static_cast<size_t>(r - 1));
    // For an all-blank row find_last_not_of gives npos, npos + 1 wraps to 0 and the row comes back
    // empty; at() throws for r outside 1..rows.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void TerminalModel::put(char c) {
    // Wrapping is deferred: with 80 columns a character at column 79 only sets wrap_pending_, and
    // the next one goes to column 0 of the next line, scrolling at the region's bottom.
    if (wrap_pending_) {
        column_ = 0;
        line_feed();
        wrap_pending_ = false;
    }
    std::string& line = cells_[static_cast<size_t>(row_)];
    if (insert_mode_) {
        line.insert(static_cast<size_t>(column_), 1, c);
        // Trimming back to columns_ drops the character pushed past the last column.
        line.resize(static_cast<size_t>(columns_));
    } else {
        line[static_cast<size_t>(column_)] = c;
    }
    last_ = c;
    if (column_ == columns_ - 1) {
        wrap_pending_ = true;
    } else {
        ++column_;
    }
}

void TerminalModel::control(char c) {
    switch (c) {
        case '\r':
            move_to(row_, 0);
            break;
        // A line feed keeps the column and cancels a pending wrap, so the next character is not
        // moved down a second line.
        case '\n':
        case '\v':
        case '\f':
            wrap_pending_ = false;
            line_feed();
            break;
        case '\b':
            move_to(row_, column_ - 1);
            break;
        case '\t':
            // From column 13 the next stop is (13/8+1)*8 = 16; from column 75 of 80 it is 80,
            // capped to 79.
            move_to(row_, std::min(columns_ - 1, (column_ / tab_width + 1) * tab_width));
            break;
        default:
            break;  // the bell and the rest show nothing
    }
}

void TerminalModel::escape(char c) {
    // Back to text first, so the byte after ESC ends the escape unless a case below starts a
    // longer sequence.
    state_ = State::text;
    switch (c) {
        case '[':
            sequence_.clear();
            state_ = State::csi;
            break;
        case '(':
        case ')':
        case '*':
        case '+':
            state_ = State::charset;
            break;
        case '7':
            saved_row_ = row_;
            saved_column_ = column_;
            break;
        case '8':
            move_to(saved_row_, saved_column_);
            break;
        case 'D':
            line_feed();
            break;
        case 'E':
            move_to(row_, 0);
            line_feed();
            break;
        case 'M':
            // At the region's top this scrolls the region down: its bottom row is dropped and a
            // blank one inserted at the top, leaving rows outside the region in place.
            if (row_ == top_) {
                cells_.erase(cells_.begin() + bottom_);
                cells_.insert(cells_.begin() + top_, std::string(columns_, ' '));
            } else {
                move_to(row_ - 1, column_);
            }
            break;
        case '=':
        case '>':
            break;  // keypad modes
        // A full reset also clears the scrolling region, insert mode and the count of unknown
        // sequences.
        case 'c':
            *this = TerminalModel(columns_, rows_);
            break;
        default:
            ++unknown_;
    }
}

// For "?1049" field 0 is 1049; for "5;10" field 1 is 10; for ";7" field 0 is the fallback.
int TerminalModel::param(size_t i, int fallback) const {
    size_t start = 0;
    for (size_t k = 0; k < i; ++k) {
        start = sequence_.find(';', start);
        if (start == std::string::npos) return fallback;
        ++start;
    }
    size_t end = sequence_.find(';', start);
    std::string text = sequence_.substr(start, end == std::string::npos ? end : end - start);
    if (!text.empty() && (text[0] == '?' || text[0] == '>')) text.erase(0, 1);
    if (text.empty()) return fallback;
    return std::atoi(text.c_str());
}

void TerminalModel::csi(char final_byte) {
    bool is_private = !sequence_.empty() && (sequence_[0] == '?' || sequence_[0] == '>');
    // A count of 0 or none means 1, so CSI A and CSI 0 A both move one row.
    int n = std::max(1, param(0, 1));
    switch (final_byte) {
        case 'H':
        case 'f':
            // Positions are 1-based and absolute, not relative to the region; CSI 99;99 H is
            // clamped to the bottom-right cell.
            move_to(param(0, 1) - 1, param(1, 1) - 1);
            break;
        case 'A':
            move_to(std::max(top_, row_ - n), column_);
            break;
        case 'B':
            move_to(std::min(bottom_, row_ + n), column_);
            break;
        case 'C':
            move_to(row_, column_ + n);
            break;
        case 'D':
            move_to(row_, column_ - n);
            break;
        case 'G':
        case '`':
            move_to(row_, n - 1);
            break;
        case 'd':
            move_to(n - 1, column_);
            break;
        case 'K': {
            int how = param(0, 0);
            if (how == 0) erase(row_, column_, columns_ - 1);
            if (how == 1) erase(row_, 0, column_);
            if (how == 2) erase(row_, 0, columns_ - 1);
            break;
        }
        case 'J': {
            // Any value other than 0 or 1 clears the whole screen.
            int how = param(0, 0);
            if (how == 0) {
                erase(row_, column_, columns_ - 1);
                for (int r = row_ + 1; r < rows_; ++r) erase(r, 0, columns_ - 1);
            } else if (how == 1) {
                for (int r = 0; r < row_; ++r) erase(r, 0, columns_ - 1);
                erase(row_, 0, column_);
            } else {
                for (int r = 0; r < rows_; ++r) erase(r, 0, columns_ - 1);
            }
            break;
        }
        case 'X':
            erase(row_, column_, std::min(columns_ - 1, column_ + n - 1));
            break;
        case 'P': {
            std::string& line = cells_[static_cast<size_t>(row_)];
            // Capping the count at the cells right of the cursor keeps the erase inside the
            // string.
            line.erase(static_cast<size_t>(column_),
                       static_cast<size_t>(std::min(n, columns_ - column_)));
            line.resize(static_cast<size_t>(columns_), ' ');
            break;
        }
        case '@': {
            std::string& line = cells_[static_cast<size_t>(row_)];
            line.insert(static_cast<size_t>(column_), static_cast<size_t>(n), ' ');
            line.resize(static_cast<size_t>(columns_));
            break;
        }
        case 'b':
            for (int k = 0; k < n; ++k) put(last_);
            break;
        case 'r':
            // CSI 5;20 r gives rows 4-19; a region off the screen or under two rows falls back to
            // the whole screen.
            top_ = param(0, 1) - 1;
            bottom_ = param(1, rows_) - 1;
            if (top_ < 0 || bottom_ >= rows_ || top_ >= bottom_) top_ = 0, bottom_ = rows_ - 1;
            move_to(0, 0);
            break;
        case 'h':
        case 'l': {
            bool on = final_byte == 'h';
            int mode = param(0, 0);
            if (!is_private && mode == insert_mode) insert_mode_ = on;
            // Either way of the alternate screen starts from a clear one, as far as text goes.
            if (is_private && mode == alternate_screen) {
                for (int r = 0; r < rows_; ++r) erase(r, 0, columns_ - 1);
            }
            break;
        }
        case 'm':  // attributes and colours
        case 't':  // window operations
            break;
        default:
            ++unknown_;
    }
}

void TerminalModel::line_feed() {
    // Below the region the cursor moves down to the screen's last row and then stays without
    // scrolling.
    if (row_ == bottom_) {
        scroll_up();
    } else if (row_ < rows_ - 1) {
        ++row_;
    }
}

void TerminalModel::scroll_up() {
    cells_.erase(cells_.begin() + top_);
    cells_.insert(cells_.begin() + bottom_, std::string(columns_, ' '));
}

void TerminalModel::erase(int row, int from, int to) {
    std::string& line = cells_[static_cast<size_t>(row)];
    // Columns are clamped to the row; every caller passes the cursor row or a row below rows_.
    for (int c = std::max(0, from); c <= to && c < columns_; ++c)
        line[static_cast<size_t>(c)] = ' ';
}

void TerminalModel::move_to(int row, int column) {
    row_ = std::clamp(row, 0, rows_ - 1);
    column_ = std::clamp(column, 0, columns_ - 1);
    wrap_pending_ = false;
}

}  // namespace kestovan::bench
