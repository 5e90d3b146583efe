#include "headless/command_messages.h"

#include "record/record_text.h"
#include "session/sign_on.h"

namespace kestovan {

namespace {
// The rest of the line erased, where a longer progress line stood before.
constexpr const char* erase_to_end = "\x1b[K";

std::string without_trailing_blanks(std::string line) {
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

}  // namespace

void CommandMessages::report_failure(const FailureReport& report) {
    std::string first = " error   " + report.message;
    if (report.message == cant_sign_on_text)
        first += " to " + (report.device.empty() ? report.port_name : report.device) + " at " +
                 report.baud + " baud";
    error("kestovan:" + first);
    if (!report.buffer_full.empty()) error("kestovan:" + report.buffer_full);
    error("kestovan: at " + iso_time_text(report.time));
    error("kestovan:" + report.waiting);
    for (const std::string& line : report.byte_lines) error("kestovan:" + line);
    for (const std::string& line : report.last_byte_lines)
        error("kestovan:" + without_trailing_blanks(line));
}

void CommandMessages::signing_on(const std::string& device, const std::string& baud) {
    passing("signing on to " + device + " at " + baud + " baud ...");
}

StandardErrorMessages::StandardErrorMessages(UnattendedTerminal& terminal, bool quiet,
                                             bool rows_to_standard_output)
    : terminal_(terminal),
      quiet_(quiet),
      // Rows going to the terminal are their own progress; a line drawn over among them would
      // tangle with them. Rows going to a file leave the terminal to the progress line.
      progress_shown_(!quiet && terminal.standard_error_is_terminal() &&
                      !(rows_to_standard_output && terminal.standard_output_is_terminal())),
      passing_shown_(!quiet && terminal.standard_error_is_terminal()) {}

StandardErrorMessages::~StandardErrorMessages() {
    // A passing line says nothing once the run has ended; the last progress stays.
    if (passing_on_screen_)
        clear_progress();
    else if (progress_on_screen_)
        terminal_.write_to_standard_error("\n");
}

void StandardErrorMessages::clear_progress() {
    if (!progress_on_screen_) return;
    terminal_.write_to_standard_error(std::string("\r") + erase_to_end);
    progress_on_screen_ = false;
    passing_on_screen_ = false;
}

void StandardErrorMessages::passing(const std::string& line) {
    if (!passing_shown_) return;
    terminal_.write_to_standard_error("\r" + line + erase_to_end);
    progress_on_screen_ = true;
    passing_on_screen_ = true;
}

void StandardErrorMessages::passed() {
    if (passing_on_screen_) clear_progress();
}

void StandardErrorMessages::note(const std::string& line) {
    if (quiet_) return;
    clear_progress();
    terminal_.write_to_standard_error(line + "\n");
}

void StandardErrorMessages::error(const std::string& line) {
    clear_progress();
    terminal_.write_to_standard_error(line + "\n");
}

void StandardErrorMessages::progress(const std::string& line) {
    if (!progress_shown_) return;
    terminal_.write_to_standard_error("\r" + line + erase_to_end);
    progress_on_screen_ = true;
    passing_on_screen_ = false;
}

}  // namespace kestovan
