#pragma once
// The console of a command that runs without a terminal (`kestovan read` and the others): nothing
// is shown and no key is ever typed, so standard input and output stay free for data. What it
// does watch are the signals that end a run. SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGALRM each
// raise one TerminateRequest from read_keys: the first lets the command stop cleanly (the module
// reset, the file complete), a second and a third cut that stop short, and a fourth, for a
// program held up outside its waits, ends the process from the handler. SIGUSR1 asks for a
// progress line (take_progress_request) and ends nothing. A signal that was ignored when the
// terminal was made (nohup) stays ignored. SIGPIPE is ignored while it exists, so a reader that
// went away shows as a failed write.

#include <string>

#include "console/terminal.h"

namespace kestovan {

class UnattendedTerminal : public Terminal {
  public:
    // Installs the signal handlers; one at a time. Throws std::runtime_error when it cannot.
    UnattendedTerminal();
    // Puts the handlers back as they were.
    ~UnattendedTerminal() override;
    UnattendedTerminal(const UnattendedTerminal&) = delete;
    UnattendedTerminal& operator=(const UnattendedTerminal&) = delete;

    void present(const Screen&) override {}
    // Throws TerminateRequest (128 + the signal's number) once for each stop signal received.
    void read_keys(std::string& keys) override;
    void bell() override {}
    // Whether SIGUSR1 came since the last call (several at once count as one).
    bool take_progress_request();
    // Readable when a signal has arrived, so the program's waits wake for it.
    int wait_handle() const override;

    // Standard error is where such a command speaks: `text` goes there in one write, so lines of
    // processes sharing a terminal or a journal do not interleave within a line.
    void write_to_standard_error(const std::string& text);
    // Whether standard error is a terminal, where a line can be drawn over in place, and whether
    // standard output is one (the rows then show themselves as they come).
    bool standard_error_is_terminal() const;
    bool standard_output_is_terminal() const;
};

}  // namespace kestovan
