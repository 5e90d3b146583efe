#pragma once
// The clock seam: time of day, the calendar, and the one way the program waits.

#include <span>

namespace kestovan {

struct CivilTime {
    int year = 1980, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    int millisecond = 0;
    // Local time less universal time, in minutes (east of Greenwich is positive).
    int utc_offset_minutes = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since local midnight at full resolution, in [0, 86400).
    virtual double now() = 0;
    virtual CivilTime civil_time() = 0;
    // Sleeps until `seconds` have passed, one of `wake_handles` has input, or one of
    // `writable_handles` can take output (at most four descriptors in all, -1 ignored). May
    // return early; callers loop on their own condition.
    virtual void sleep(double seconds, std::span<const int> wake_handles,
                       std::span<const int> writable_handles = {}) = 0;
};

// The program's clock ticks 18.2 times a second.
inline constexpr double clock_tick_seconds = 65536.0 / 1193180.0;

}  // namespace kestovan
