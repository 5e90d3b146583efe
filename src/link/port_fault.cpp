#include "link/port_fault.h"

#include <string>

#include "program/error_report.h"

namespace kestovan {

namespace {
std::string failure_text(const std::string& cause) {
    return " Serial port failure: " + cause;
}

// Row 25 changed without moving the cursor: the screen below it goes on where it was.
template <class Change>
void on_status_line(Program& p, Change&& change) {
    Screen& s = p.console.screen();
    int row = s.cursor_row();
    int column = s.cursor_column();
    s.blank_row(Screen::rows);
    change(s);
    s.move_cursor(row, column);
}
}  // namespace

void port_failed(Program& p, const PortError& failure) {
    if (!p.port_recovery_armed) {
        p.error_text = failure_text(failure.what());
        report_error(p);
    }
    p.port.close();
    try {
        p.port.open(p.port_name, 300, p.input_buffer_size);
        port_usable_again(p);
    } catch (const PortError& still) {
        // The sign-on's next steps fail the same way until the port comes back or the attempts
        // run out; meanwhile the user sees why.
        p.port_trouble = still.what();
        show_port_trouble(p);
    }
}

void port_usable_again(Program& p) {
    if (p.port_trouble.empty()) return;
    p.port_trouble.clear();
    on_status_line(p, [](Screen&) {});
}

void show_port_trouble(Program& p) {
    if (p.port_trouble.empty()) return;
    on_status_line(p, [&](Screen& s) {
        std::string text = p.port_trouble + ", retrying";
        s.move_cursor(Screen::rows, 1);
        s.write(std::string_view(text).substr(0, Screen::columns), Ending::stay);
    });
}

void report_port_trouble(Program& p) {
    p.port_recovery_armed = FALSE;
    // The report says what became of the retrying.
    on_status_line(p, [](Screen&) {});
    p.error_text = failure_text(p.port_trouble);
    report_error(p);
}

}  // namespace kestovan
