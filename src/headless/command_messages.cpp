#include "headless/command_messages.h"

namespace kestovan {

namespace {
// The rest of the line erased, where a longer progress line stood before.
constexpr const char* erase_to_end = "\x1b[K";
}  // namespace

void CommandMessages::report_failure(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (!line.empty()) error("kestovan:" + line);
}

StandardErrorMessages::StandardErrorMessages(UnattendedTerminal& terminal, bool quiet,
                                             bool rows_to_standard_output)
    : terminal_(terminal),
      quiet_(quiet),
      // Rows going to the terminal are their own progress; a line drawn over among them would
      // tangle with them. Rows going to a file leave the terminal to the progress line.
      progress_shown_(!quiet && terminal.standard_error_is_terminal() &&
                      !(rows_to_standard_output && terminal.standard_output_is_terminal())) {}

StandardErrorMessages::~StandardErrorMessages() {
    if (progress_on_screen_) terminal_.write_to_standard_error("\n");
}

void StandardErrorMessages::clear_progress() {
    if (!progress_on_screen_) return;
    terminal_.write_to_standard_error(std::string("\r") + erase_to_end);
    progress_on_screen_ = false;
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
}

}  // namespace kestovan
