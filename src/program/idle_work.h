#pragma once
// Work that goes on while the program waits for the module or a key, such as writing the rows a
// recorder holds. The ground runs it as every wait begins; the top decides what it is.

#include <optional>
#include <string>

namespace kestovan {

class IdleWork {
  public:
    virtual ~IdleWork() = default;
    // Runs as a wait of at most `seconds` begins, `now` being the steady clock (Clock::now).
    // Returns how long the wait may sleep: `seconds`, or less when the work is due again sooner.
    virtual double before_wait(double now, double seconds) = 0;
    // A message for the status line, given once, or nothing.
    virtual std::optional<std::string> take_status_message() = 0;
    // A descriptor the wait also wakes for when it can take output (the work holds bytes for
    // it), or -1.
    virtual int writable_handle() const { return -1; }
};

}  // namespace kestovan
