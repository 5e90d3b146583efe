#pragma once
// The clock seam: two clocks and the one way the program waits.
//
// The steady clock (`now`) measures: every wait, time-out, pause and duration is reckoned on it.
// It only runs forward, at one rate, whatever is done to the system's time, so a wait is always
// its own length. The wall clock (`civil_time`) only tells: the date and time texts, and the time
// stamps of rows and files. It may be stepped back or forward, and its local time jumps at the
// daylight-saving changes; nothing that waits or counts time looks at it.

#include <span>

namespace kestovan {

// A local date and time read from the wall clock.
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
    // Seconds on the steady clock, from an origin of the clock's own (the real clock: its
    // creation). Only differences between two readings mean anything.
    virtual double now() = 0;
    // The local date and time of the wall clock, all its fields from one reading.
    virtual CivilTime civil_time() = 0;
    // Sleeps until `seconds` have passed on the steady clock, one of `wake_handles` has input, or
    // one of `writable_handles` can take output (at most four descriptors in all, -1 ignored). May
    // return early; callers loop on their own deadline, reckoned on `now`.
    virtual void sleep(double seconds, std::span<const int> wake_handles,
                       std::span<const int> writable_handles = {}) = 0;
};

// The program's clock ticks 18.2 times a second.
inline constexpr double clock_tick_seconds = 65536.0 / 1193180.0;

}  // namespace kestovan
