#pragma once
// Virtual time for tests: a sleep jumps straight to the next scheduled event, so a 20-second
// sign-on failure takes microseconds and every timing is exact and repeatable.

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

class VirtualClock : public Clock {
  public:
    // Something that acts by itself as time passes: the module, the typist.
    struct Participant {
        virtual ~Participant() = default;
        virtual double next_event_time() const = 0;  // absolute, or `never`
        virtual void advance_to(double t) = 0;
    };

    explicit VirtualClock(double start_of_day_seconds = 12 * 3600.0) : t_(start_of_day_seconds) {}

    void add(Participant& p) { participants_.push_back(&p); }
    // Seconds since midnight of the first day (does not wrap).
    double absolute() const { return t_; }
    void set(double absolute_seconds) { t_ = absolute_seconds; }
    // Runs `action` when virtual time reaches `absolute_seconds` (while the program waits).
    void schedule(double absolute_seconds, std::function<void()> action) {
        actions_.emplace(absolute_seconds, std::move(action));
    }
    // Tests stop a run-away program here.
    void set_limit(double absolute_seconds) { limit_ = absolute_seconds; }
    // The time zone the civil time is given in.
    void set_utc_offset_minutes(int minutes) { utc_offset_minutes_ = minutes; }
    // How often the program has slept so far: a loop that wakes more often than it should shows.
    long sleeps() const { return sleeps_; }
    // Sleeps in a row that may leave time where it is (a zero wait, an event due now) before
    // the next one throws SpinningWait.
    static constexpr long spin_limit = 1000;

    double now() override;
    CivilTime civil_time() override;
    // The handles are not watched: what happens on them is scheduled in virtual time.
    void sleep(double seconds, std::span<const int> wake_handles,
               std::span<const int> writable_handles = {}) override;

  private:
    double t_;
    double limit_ = 30 * 86400.0;
    long sleeps_ = 0;
    long sleeps_in_place_ = 0;  // in a row, without time moving
    int utc_offset_minutes_ = 0;
    std::vector<Participant*> participants_;
    std::multimap<double, std::function<void()>> actions_;
};

}  // namespace kestovan::testing
