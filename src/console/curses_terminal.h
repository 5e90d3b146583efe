#pragma once
// The real terminal: presents the screen model with curses and reads the keyboard. It also owns
// the terminal's restoration: by the destructor on a normal end, through TerminateRequest on
// Ctrl+C and on every signal that would end the program (SIGINT, SIGTERM, SIGHUP, SIGUSR1 ...),
// from a signal handler when the program crashes or a signal would dump core, and while a
// SIGTSTP has it stopped (it takes the terminal back when it continues). It draws on the
// terminal's main screen, not the alternate one: when the program ends, its last screen stays
// in view with the shell's prompt below it.
// curses itself stays inside the .cpp: its TRUE/FALSE macros clash with the program's flags.

#include <chrono>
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

    // A change that comes less than a clock tick after the last drawing is put off until the
    // tick is over: a fast readout is drawn some 18 times a second, not at every line.
    void present(const Screen& screen) override;
    double seconds_until_shown() const override;
    // Throws TerminateRequest once Ctrl+C was typed or a signal arrived that would end the
    // program; its status is 128 + the signal's number (130 for Ctrl+C).
    void read_keys(std::string& keys) override;
    void bell() override;
    // Readable when a key, a resize or a terminating signal arrives, whichever thread the
    // signal lands on, so the program's waits never sleep through one.
    int wait_handle() const override { return wake_handle_; }

    // What else must be put right when the program dies inside a signal handler (a crash, or a
    // terminating signal sent again while the first is still being handled): action(context)
    // runs there once the terminal is restored, so it may only make async-signal-safe calls.
    // One action at a time; it is forgotten when the terminal is given back.
    void on_abrupt_end(void (*action)(void*) noexcept, void* context);

  private:
    // Takes the terminal back after a stop and follows a resize; either repaints every cell.
    void follow_terminal();
    void throw_if_terminating() const;

    std::optional<TerminalView> drawn_;
    std::chrono::steady_clock::time_point drawn_at_{};
    bool put_off_ = false;
    KeyDecoder decoder_;
    int wake_handle_ = -1;
};

}  // namespace kestovan
