/*
 * Keeps the 80x25 cell grid, the cursor and the revision counters behind the Screen model. Each
 * character goes through put, which wraps past column 80 by way of line_end, and line_end either
 * scrolls rows 1-24 or keeps the cursor on row 25. A cell that really changes stamps its row with
 * a fresh revision, while cursor moves only raise the overall revision.
 */
#include "console/screen.h"

#include <algorithm>

namespace kestovan {

namespace {
constexpr int zone_width = 14;
constexpr int last_zone_column = 71;  // a zone step that would reach it ends the line instead
}  // namespace

Screen::Screen() {
    clear();
}

void Screen::clear() {
    for (auto& row : cells_) row.fill(' ');
    for (int r = 0; r < rows; ++r) row_changed(r);
    row_ = 1;
    column_ = 1;
    ++revision_;
}

void Screen::move_cursor(int row, int column) {
    row_ = std::clamp(row, 1, rows);
    column_ = std::clamp(column, 1, columns);
    ++revision_;
}

void Screen::move_to_column(int column) {
    move_cursor(row_, column);
}

void Screen::write(std::string_view text, Ending ending) {
    for (char c : text) put(c);
    switch (ending) {
        case Ending::line:
            line_end();
            break;
        case Ending::zone:
            zone_step();
            break;
        case Ending::stay:
            break;
    }
    ++revision_;
}

void Screen::put(char c) {
    // The wrap waits for the next character: a write that exactly fills a row leaves the cursor at
    // 81 and does not yet scroll.
    if (column_ > columns) line_end();
    char& cell = cells_[row_ - 1][column_ - 1];
    // The same character again changes nothing a presenter has to show.
    if (cell != c) {
        cell = c;
        row_changed(row_ - 1);
    }
    ++column_;
}

void Screen::line_end() {
    column_ = 1;
    // A line ended on the status line stays there, cursor back at its start: the status line
    // keeps its place and nothing scrolls.
    if (row_ < scroll_rows)
        ++row_;
    else if (row_ == scroll_rows)
        scroll_up(scroll_rows);
    ++revision_;
}

void Screen::zone_step() {
    // Zones start at columns 1, 15, 29, 43 and 57: from column 15 the next is (14/14+1)*14+1 = 29,
    // and from 57 it would be 71, which ends the line.
    int next = ((column_ - 1) / zone_width + 1) * zone_width + 1;
    if (next >= last_zone_column) {
        line_end();
        return;
    }
    while (column_ < next) put(' ');
}

void Screen::blank_row(int row) {
    cells_[row - 1].fill(' ');
    row_changed(row - 1);
}

void Screen::show_on_status_line(std::string_view text) {
    int row = row_, column = column_;
    blank_row(rows);
    move_cursor(rows, 1);
    // Cut at 80 so put never wraps, which would line_end back to column 1 of row 25.
    write(text.substr(0, columns), Ending::stay);
    move_cursor(row, column);
}

void Screen::add_line_above_status_line(std::string_view text) {
    move_cursor(scroll_rows, 1);
    // On row 24 this scrolls rows 1-24 and leaves the cursor at column 1 of row 24.
    line_end();
    write(text, Ending::stay);
}

void Screen::scroll_up(int last_row) {
    for (int r = 0; r + 1 < last_row; ++r) cells_[r] = cells_[r + 1];
    cells_[last_row - 1].fill(' ');
    for (int r = 0; r < last_row; ++r) row_changed(r);
}

std::string Screen::row_text(int row) const {
    const auto& cells = cells_[row - 1];
    return std::string(cells.begin(), cells.end());
}

std::string Screen::text() const {
    std::string out;
    for (int r = 1; r <= rows; ++r) out += row_text(r) + '\n';
    return out;
}

}  // namespace kestovan
