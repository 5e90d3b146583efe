#pragma once
// The console seam: what the program needs from a real or virtual text terminal.

#include <limits>
#include <string>

namespace kestovan {

class Screen;

// Thrown by a terminal's read_keys once the operator or the system asked the program to end
// (Ctrl+C, SIGINT, SIGTERM, SIGHUP). The interactive program ends at once: the top level closes
// the port, lets the terminal restore itself and returns `status` (128 + the signal number);
// nothing is saved. A command without a terminal stops cleanly first.
struct TerminateRequest {
    int status;
};

class Terminal {
  public:
    virtual ~Terminal() = default;
    // Shows the screen model (called before every wait, so it may skip unchanged screens). A
    // terminal may put off changes that come faster than an eye can follow (a fast readout
    // writes a line every few milliseconds) for at most a clock tick.
    virtual void present(const Screen& screen) = 0;
    // Seconds until a change put off must be presented; infinity when none waits.
    virtual double seconds_until_shown() const { return std::numeric_limits<double>::infinity(); }
    // Appends the keys typed so far to `keys` without waiting. Enter is "\r", Esc "\x1b", and a
    // special key is the pair "\0" + code ("\0H" up, "\0P" down, "\0K" left, "\0M" right).
    virtual void read_keys(std::string& keys) = 0;
    virtual void bell() = 0;
    // A descriptor that becomes readable when a key arrives, or -1.
    virtual int wait_handle() const = 0;
};

}  // namespace kestovan
