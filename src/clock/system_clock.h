#pragma once
// The machine's wall clock, and waits that sleep in poll() until their time, a key, a byte, or
// an output that can take more.

#include <ctime>

#include "clock/clock.h"

namespace kestovan {

class SystemClock : public Clock {
  public:
    double now() override;
    CivilTime civil_time() override;
    // One poll() on the handles; the time is rounded up to whole milliseconds, so the sleep is
    // never shorter than asked and a tiny wait does not turn into a busy loop.
    void sleep(double seconds, std::span<const int> wake_handles,
               std::span<const int> writable_handles = {}) override;

  private:
    struct LocalTime {
        tm fields{};
        long nanoseconds = 0;
    };
    LocalTime local_time();

    // The local calendar of the last whole second asked about.
    time_t fields_second_ = -1;
    tm fields_{};
};

}  // namespace kestovan
