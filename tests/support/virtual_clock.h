#pragma once
// Virtual time for tests: a sleep jumps straight to the next scheduled event, so a 20-second
// sign-on failure takes microseconds and every timing is exact and repeatable.
//
// Two clocks, as on the machine: the steady time line that every wait runs on and every event is
// scheduled on (`absolute`, `now`), and a wall clock in a time zone (`civil_time`) that follows
// it but can be stepped apart from it, as an administrator or a time server steps it, and whose
// local time jumps at the zone's daylight-saving changes.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

#include "clock/clock.h"

namespace kestovan::testing {

// The program waits for ever and nothing more is scripted: the scenario is over.
struct ScriptExhausted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The program sleeps again and again without time moving: a loop that would spin for ever.
struct SpinningWait : std::logic_error {
    using std::logic_error::logic_error;
};

inline constexpr double never = std::numeric_limits<double>::infinity();

// A time zone: its offset from universal time, in minutes, at a moment given in seconds since
// 1970-01-01 00:00 UTC.
using TimeZone = std::function<int(std::int64_t utc_seconds)>;
// A zone without daylight saving.
TimeZone fixed_offset(int minutes);
// The zone of Berlin (Europe/Berlin): one hour east of UTC, two from the last Sunday of March,
// 01:00 UTC (02:00 becomes 03:00), to the last Sunday of October, 01:00 UTC (03:00 becomes 02:00).
int central_european_offset(std::int64_t utc_seconds);
// Seconds since 1970-01-01 00:00 UTC of a moment of universal time.
std::int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second);

class VirtualClock : public Clock {
  public:
    // Something that acts by itself as time passes: the module, the typist.
    struct Participant {
        virtual ~Participant() = default;
        virtual double next_event_time() const = 0;  // absolute, or `never`
        virtual void advance_to(double t) = 0;
    };

    // Both clocks at `start_of_day_seconds` into the first day, 12-12-2026, in universal time.
    explicit VirtualClock(double start_of_day_seconds = 12 * 3600.0);

    void add(Participant& p) { participants_.push_back(&p); }
    // The steady time line: seconds since midnight of the first day while the wall clock has not
    // been stepped (does not wrap).
    double absolute() const { return t_; }
    // Both clocks to `absolute_seconds` on the steady line; the wall clock keeps its distance.
    void set(double absolute_seconds) { t_ = absolute_seconds; }

    // The wall clock jumps by `seconds` (back when negative); the steady line does not move.
    void step_wall_clock(double seconds) { wall_gap_ms_ += std::llround(seconds * 1000); }
    // The wall clock reads `utc_seconds` now (seconds since 1970 UTC, see utc_seconds), to the
    // millisecond.
    void set_wall_clock(double utc_seconds);
    // What the wall clock reads now, in milliseconds since 1970 UTC.
    std::int64_t wall_utc_milliseconds() const;
    // The time zone the civil time is given in; universal time until a test sets one.
    void set_time_zone(TimeZone zone) { zone_ = std::move(zone); }
    // Runs `action` when virtual time reaches `absolute_seconds` (while the program waits).
    void schedule(double absolute_seconds, std::function<void()> action) {
        actions_.emplace(absolute_seconds, std::move(action));
    }
    // Tests stop a run-away program here.
    void set_limit(double absolute_seconds) { limit_ = absolute_seconds; }
    // How often the program has slept so far: a loop that wakes more often than it should shows.
    long sleeps() const { return sleeps_; }
    // Sleeps in a row that may leave time where it is (a zero wait, an event due now) before
    // the next one throws SpinningWait.
    static constexpr long spin_limit = 1000;

    double now() override { return t_; }
    CivilTime civil_time() override;
    // The handles are not watched: what happens on them is scheduled in virtual time.
    void sleep(double seconds, std::span<const int> wake_handles,
               std::span<const int> writable_handles = {}) override;

  private:
    double t_;
    double limit_ = 30 * 86400.0;
    long sleeps_ = 0;
    long sleeps_in_place_ = 0;  // in a row, without time moving
    // The wall clock's universal time less the steady line, in milliseconds.
    std::int64_t wall_gap_ms_ = 0;
    TimeZone zone_ = fixed_offset(0);
    std::vector<Participant*> participants_;
    std::multimap<double, std::function<void()>> actions_;
};

}  // namespace kestovan::testing
