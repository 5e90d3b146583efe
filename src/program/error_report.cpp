#include "program/error_report.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/number_format.h"
#include "program/error_codes.h"
#include "program/unsaved_data.h"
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
    s.add_line_above_status_line(status);
    s.move_cursor(Screen::scroll_rows, column);
}

// Rows a line takes: past column 80 it runs on in the next row.
int rows_for(const std::string& line) {
    return std::max(1, static_cast<int>((line.size() + Screen::columns - 1) / Screen::columns));
}

// Byte lines that fit between the report's first lines (`head`) and its prompt, so that the message
// and its time are still in view when the report waits for Q. Below the list come an empty line,
// the two lines on the last byte (and an empty one more when that byte is named), the prompt line
// and the row the cursor stands on.
int byte_lines_in_view(const std::vector<std::string>& head, bool last_byte_named) {
    int rows = 0;
    for (const std::string& line : head) rows += rows_for(line);
    constexpr int least = 3;  // the first byte, the line for the rest, the last byte
    return std::max(least, Screen::scroll_rows - rows - 1 - 2 - (last_byte_named ? 1 : 0) - 2);
}

// Takes the `waiting` bytes from the receive buffer and lists them, the last one left in rx_byte.
// When the list would push the message off the screen, only the first and the last bytes are
// listed, with a line for those between; where there is a place to keep it (a file beside the
// records), the whole list is kept there under the report's time `at`, and the place is named on
// that line.
void list_waiting_bytes(Program& p, int32_t waiting, const CivilTime& at,
                        std::vector<std::string>& report) {
    p.report_byte_count = static_cast<float>(waiting);
    std::vector<std::string> lines;
    for (p.loop_i = 1; p.loop_i <= p.report_byte_count; ++p.loop_i) {
        int b = p.port.take_byte();
        p.rx_byte = static_cast<int16_t>(b < 0 ? 0 : b);
        lines.push_back(" byte " + plain_number(p.loop_i) + "=" + plain_number(int32_t{p.rx_byte}) +
                        "( or, in hex) " + hex_text(p.rx_byte));
    }
    auto in_view =
        static_cast<size_t>(byte_lines_in_view(report, !error_code_text(p.rx_byte).empty()));
    if (lines.size() <= in_view) {
        report.insert(report.end(), lines.begin(), lines.end());
        return;
    }
    size_t first = (in_view - 1) / 2, last = in_view - 1 - first;
    std::string every_line;
    for (const std::string& line : report) every_line += line + "\n";
    for (const std::string& line : lines) every_line += line + "\n";
    std::optional<std::string> file;
    if (p.report_keeper) file = p.report_keeper->keep_report(at, every_line);
    report.insert(report.end(), lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
    report.push_back(" ... " + std::to_string(lines.size() - first - last) + " more bytes" +
                     (file ? " (every byte in " + *file + ")" : "") + " ...");
    report.insert(report.end(), lines.end() - static_cast<std::ptrdiff_t>(last), lines.end());
}

// The report: its lines down to its prompt, the last one, on the last byte, ending with the name
// of its error code or with the two blanks before where a name would stand; and its parts.
FailureReport take_report(Program& p) {
    FailureReport report;
    report.message = p.error_text;
    // The time and the date of one reading: two could fall either side of midnight.
    report.time = p.clock.civil_time();
    const CivilTime& at = report.time;
    report.port_name = p.port_name;
    report.device = p.port.device_of(p.port_name);
    if (p.baud_index >= 0 && p.baud_index < static_cast<int>(p.baud_names.size()))
        report.baud = p.baud_names[p.baud_index];
    std::vector<std::string>& lines = report.lines;
    lines.push_back(" error   " + p.error_text);
    // A reply that overflowed the receive buffer reads as a time-out or a wrong answer; the
    // count, beside the message, tells the operator to raise the buffer size instead.
    if (int64_t lost = p.port.lost_count(); lost > 0) {
        report.buffer_full = " receive buffer full: " + std::to_string(lost) + " bytes lost";
        lines.push_back(report.buffer_full);
    }
    lines.push_back(" at " + time_text(at) + " on " + date_text(at));
    // Only what had arrived when the report began is listed; the port is not read again.
    int32_t waiting = p.port.waiting_count();
    report.waiting = plain_number(waiting) + " byte(s) in input buffer";
    lines.push_back(report.waiting);
    if (waiting > 0) {
        size_t first = lines.size();
        list_waiting_bytes(p, waiting, at, lines);
        report.byte_lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
        lines.emplace_back();
    }
    std::vector<std::string> last_byte = {" Last received byte may have been an error code.",
                                          " The last byte was " + plain_number(int32_t{p.rx_byte}) +
                                              "  " + std::string(error_code_text(p.rx_byte))};
    lines.insert(lines.end(), last_byte.begin(), last_byte.end());
    if (waiting > 0 || p.rx_byte_received) report.last_byte_lines = last_byte;
    return report;
}
}  // namespace

void report_error(Program& p) {
    // Data still in the receive buffer (a scan run's scans) is saved before the report takes it.
    std::string_view message = p.error_text;
    message.remove_prefix(std::min(message.find_first_not_of(' '), message.size()));
    save_unsaved_data(p, "error report: " + std::string(message));
    FailureReport taken = take_report(p);
    if (p.failure_sink) {
        p.failure_sink->report_failure(taken);
        throw FailureReported{};
    }
    const std::vector<std::string>& report = taken.lines;
    Console& c = p.console;
    c.beep();
    leave_status_line(c.screen());
    c.line_end();
    for (size_t i = 0; i + 1 < report.size(); ++i) c.print_text(report[i], Ending::line);
    // Without a name the line on the last byte stays open: the prompt's empty line ends it.
    bool named = !error_code_text(p.rx_byte).empty();
    c.print_text(report.back(), named ? Ending::line : Ending::stay);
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
