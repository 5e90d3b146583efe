#pragma once
// The real terminal: presents the screen model with curses and reads the keyboard. It also owns
// the terminal's restoration: by the destructor on a normal end, through TerminateRequest on
// Ctrl+C and on every signal that would end the program (SIGINT, SIGTERM, SIGHUP, SIGUSR1 ...),
// and from a signal handler when the program crashes or a signal would dump core.
// curses itself stays inside the .cpp: its TRUE/FALSE macros clash with the program's flags.

#include <optional>
#include <string>

#include "console/terminal.h"
#include "console/terminal_keys.h"

namespace kestovan {

class CursesTerminal : public Terminal {
  public:
    // Takes over the terminal on standard input and output. Throws std::runtime_error when they
    // are not a terminal, when curses cannot drive it, or when another CursesTerminal exists.
    CursesTerminal();
    // Gives the terminal back as it was found.
    ~CursesTerminal() override;
    CursesTerminal(const CursesTerminal&) = delete;
    CursesTerminal& operator=(const CursesTerminal&) = delete;

    void present(const Screen& screen) override;
    // Throws TerminateRequest once Ctrl+C was typed or a signal arrived that would end the
    // program; its status is 128 + the signal's number (130 for Ctrl+C).
    void read_keys(std::string& keys) override;
    void bell() override;
    // Readable when a key, a resize or a terminating signal arrives, whichever thread the
    // signal lands on, so the program's waits never sleep through one.
    int wait_handle() const override { return wake_handle_; }

  private:
    void follow_resize();
    void throw_if_terminating() const;

    std::optional<TerminalView> drawn_;
    KeyDecoder decoder_;
    int wake_handle_ = -1;
};

}  // namespace kestovan
