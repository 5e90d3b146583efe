#pragma once
// The machine's clocks: CLOCK_MONOTONIC measures, CLOCK_REALTIME in the local time zone tells;
// waits sleep in poll() until their time, a key, a byte, or an output that can take more.

#include <ctime>

#include "clock/clock.h"

namespace kestovan {

class SystemClock : public Clock {
  public:
    SystemClock();
    // CLOCK_MONOTONIC since this clock was made: neither a change of the system's time nor a
    // daylight-saving change moves it.
    double now() override;
    // CLOCK_REALTIME in the local time zone, with the zone's offset at that moment.
    CivilTime civil_time() override;
    // One ppoll() on the handles; the time is rounded up to whole microseconds, so the sleep is
    // never shorter than asked and a tiny wait does not turn into a busy loop. The kernel counts
    // a poll's time-out on the monotonic clock, as `now` does.
    void sleep(double seconds, std::span<const int> wake_handles,
               std::span<const int> writable_handles = {}) override;

  private:
    timespec origin_{};
    // The local calendar of the last whole second asked about.
    time_t fields_second_ = -1;
    tm fields_{};
};

}  // namespace kestovan
