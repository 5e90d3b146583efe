#include "program/enter_number.h"

#include <string>

#include "console/keys.h"
#include "program/waiting.h"

namespace kestovan {

namespace {
constexpr char delete_key = 127;

// One cell back along the typed line, which may have wrapped onto the next row.
void step_back(Screen& s) {
    if (s.cursor_column() > 1)
        s.move_to_column(s.cursor_column() - 1);
    else if (s.cursor_row() > 1)
        s.move_cursor(s.cursor_row() - 1, Screen::columns);
}

void erase_typed(Console& c, std::string& line, size_t count) {
    for (; count > 0 && !line.empty(); --count) {
        line.pop_back();
        Screen& s = c.screen();
        step_back(s);
        s.write(" ", Ending::stay);
        step_back(s);
    }
}

std::string read_line(Program& p) {
    std::string line;
    for (;;) {
        std::string key = wait_key(p);
        if (key == enter_key) return line;
        char k = key[0];
        if (k == '\0') {
            wait_key(p);  // the code of a cursor or function key: no meaning in a typed line
        } else if (key == backspace_key || k == delete_key) {
            erase_typed(p.console, line, 1);
        } else if (key == esc_key) {
            erase_typed(p.console, line, line.size());
        } else if (k >= ' ' && k < delete_key) {
            line += k;
            p.console.print_text(key, Ending::stay);
        }
    }
}
}  // namespace

double enter_number(Program& p, std::string_view prompt, EntryStyle style, NumberType type) {
    Console& c = p.console;
    Screen& s = c.screen();
    // An entry on the status line is asked again there as the line stood when first asked.
    const bool on_status_line = s.cursor_row() == Screen::rows;
    const std::string status_line = s.row_text(Screen::rows);
    const int prompt_column = s.cursor_column();
    for (;;) {
        c.print_text(prompt, Ending::stay);
        if (style != EntryStyle::plain_inline) c.print_text("? ", Ending::stay);
        std::string line = read_line(p);
        if (style == EntryStyle::ask) c.line_end();
        ParsedNumber n = parse_number_line(line, type);
        if (n.status == ParsedNumber::Status::ok) return n.value;
        if (on_status_line) {
            // The status line keeps its place: the messages go on the rows above it.
            if (n.status == ParsedNumber::Status::overflow)
                s.add_line_above_status_line("Overflow");
            s.add_line_above_status_line("Redo from start");
            s.move_cursor(Screen::rows, 1);
            s.write(status_line, Ending::stay);
            s.move_cursor(Screen::rows, prompt_column);
            continue;
        }
        if (n.status == ParsedNumber::Status::overflow) {
            c.line_end();
            c.print_text("Overflow", Ending::stay);
        }
        c.line_end();
        c.print_text("Redo from start", Ending::line);
    }
}

}  // namespace kestovan
