#include "program/error_report.h"

#include "console/number_format.h"
#include "link/command_set.h"
#include "program/waiting.h"

namespace kestovan {

namespace {
// The report runs down the scrolling rows, and the status line is blank below it: a prompt left
// there (the scan's "Press any key to end scan", say) would offer keys the report ignores. Begun
// on the status line, the report first moves that line's text up to the bottom of the scrolling
// rows, so it stays in view above the report.
void leave_status_line(Screen& s) {
    if (s.cursor_row() != Screen::rows) {
        s.blank_row(Screen::rows);
        return;
    }
    int column = s.cursor_column();
    std::string status = s.row_text(Screen::rows);
    s.blank_row(Screen::rows);
    s.move_cursor(Screen::scroll_rows, 1);
    s.line_end();
    s.write(status, Ending::stay);
    s.move_cursor(Screen::scroll_rows, column);
}
}  // namespace

void report_error(Program& p) {
    Console& c = p.console;
    c.beep();
    leave_status_line(c.screen());
    c.line_end();
    c.print_text(" error   ", Ending::stay);
    c.print_text(p.error_text, Ending::line);
    // A reply that overflowed the receive buffer reads as a time-out or a wrong answer; the
    // count, beside the message, tells the operator to raise the buffer size instead.
    if (int64_t lost = p.port.lost_count(); lost > 0)
        c.print_text(" receive buffer full: " + std::to_string(lost) + " bytes lost", Ending::line);
    c.print_text(" at " + time_text(p) + " on " + date_text(p), Ending::line);
    // Only what had arrived when the report began is listed; the port is not read again.
    int32_t waiting = p.port.waiting_count();
    c.print_number(waiting, Ending::stay);
    c.print_text(" byte(s) in input buffer", Ending::line);
    if (waiting > 0) {
        p.report_byte_count = static_cast<float>(waiting);
        for (p.loop_i = 1; p.loop_i <= p.report_byte_count; ++p.loop_i) {
            int b = p.port.take_byte();
            p.rx_byte = static_cast<int16_t>(b < 0 ? 0 : b);
            c.print_text(" byte ", Ending::stay);
            c.print_number(p.loop_i, Ending::stay);
            c.print_text("=", Ending::stay);
            c.print_number(int32_t{p.rx_byte}, Ending::stay);
            c.print_text("( or, in hex) " + hex_text(p.rx_byte), Ending::line);
        }
        c.line_end();
    }
    c.print_text(" Last received byte may have been an error code.", Ending::line);
    c.print_text(" The last byte was ", Ending::stay);
    c.print_number(int32_t{p.rx_byte}, Ending::stay);
    c.print_text("  ", Ending::stay);
    std::string_view name = command::error_code_text(p.rx_byte);
    if (!name.empty()) c.print_text(name, Ending::line);
    for (;;) {
        c.line_end();
        c.print_text(" Press Q to restart. ", Ending::stay);
        c.print_text(" (Your last-saved .CFG file will be read from the disk.)", Ending::line);
        p.key = upper(wait_key(p));
        if (p.key == "Q") restart_program(p);
    }
}

void restart_program(Program&) {
    throw RestartProgram{};
}

}  // namespace kestovan
