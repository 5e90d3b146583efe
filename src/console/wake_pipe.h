#pragma once
// A pipe that wakes a wait: another thread or a signal handler writes a byte, and a wait that
// sleeps on its read end (the clock's sleep) returns. Both ends are non-blocking, so a full pipe
// never holds up the writer: it already wakes the reader.

#include <string>

namespace kestovan {

class WakePipe {
  public:
    // Throws std::runtime_error when the pipe cannot be made.
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // One byte in; async-signal-safe.
    void wake() const noexcept;
    // Empties the pipe; true when there was anything in it. The bytes go to `bytes` when given
    // (a signal wake-up writes the signal's number).
    bool drain(std::string* bytes = nullptr) const;
    // The end a wait sleeps on.
    int wait_handle() const { return read_end_; }
    // The end a writer outside this class writes to (a language runtime's signal wake-up).
    int write_handle() const { return write_end_; }

  private:
    int read_end_ = -1;
    int write_end_ = -1;
};

}  // namespace kestovan
