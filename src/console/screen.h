#pragma once
// The 80x25 text screen as plain data: cells, a cursor, print zones and the scroll of rows 1-24.
// Both the real terminal and the tests' virtual console present this one model.

#include <array>
#include <string>
#include <string_view>

namespace kestovan {

// How a write ends: at the start of the next line, right after the text, or at the next print zone.
enum class Ending { line, stay, zone };

class Screen {
  public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;
    static constexpr int scroll_rows = 24;  // rows 1-24 scroll; row 25 is the status line

    Screen();

    void clear();
    void move_cursor(int row, int column);  // clamped to the screen
    void move_to_column(int column);        // on the current row
    int cursor_row() const { return row_; }
    int cursor_column() const { return column_; }

    // Writes text at the cursor and ends it as asked. Text that runs past column 80 continues
    // at column 1 of the next row.
    void write(std::string_view text, Ending ending);
    // To column 1 of the next row; on row 24 rows 1-24 scroll up, on row 25 the cursor stays on
    // row 25 and nothing scrolls.
    void line_end();
    void zone_step();
    // Row 25 blanked without scrolling; the cursor is left where it was.
    void blank_row(int row);
    // `text` on the status line from column 1 (cut at column 80), the rest of the row blank; the
    // cursor stays where it was, so the screen under way goes on writing where it would have.
    void show_on_status_line(std::string_view text);
    // Rows 1-24 move up one and `text` goes on row 24 from column 1, the cursor after it: a line
    // put above the status line, which keeps its place.
    void add_line_above_status_line(std::string_view text);

    char cell(int row, int column) const { return cells_[row - 1][column - 1]; }
    std::string row_text(int row) const;  // all 80 cells of a row
    std::string text() const;             // the 25 rows, each ended by '\n'
    // Changes whenever a cell or the cursor changes, so a presenter can skip idle redraws.
    unsigned long revision() const { return revision_; }
    // The revision at which a cell of `row` last changed: a presenter that showed the screen at
    // revision R need only show again the rows whose revision is above R.
    unsigned long row_revision(int row) const { return row_revisions_[row - 1]; }

  private:
    void put(char c);
    void scroll_up(int last_row);  // rows 1 to last_row move up by one
    void row_changed(int index) { row_revisions_[index] = ++revision_; }

    std::array<std::array<char, columns>, rows> cells_;
    int row_ = 1;
    int column_ = 1;  // may stand at 81 after a write that filled the row
    unsigned long revision_ = 0;
    std::array<unsigned long, rows> row_revisions_{};
};

}  // namespace kestovan
