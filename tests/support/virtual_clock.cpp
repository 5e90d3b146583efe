#include "support/virtual_clock.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestovan::testing {

namespace {
constexpr double day = 86400;
// A sleep this long with nothing scheduled is a key wait that no script will ever answer.
constexpr double endless_wait = 3600;
}  // namespace

double VirtualClock::now() {
    return std::fmod(t_, day);
}

CivilTime VirtualClock::civil_time() {
    // Day 0 is 12-12-2026; the scenarios never run for more than a few days.
    int days = static_cast<int>(std::floor(t_ / day));
    int second_of_day = static_cast<int>(std::floor(now()));
    int millisecond = static_cast<int>(std::floor((now() - second_of_day) * 1000));
    CivilTime c{2026,
                12,
                12 + days,
                second_of_day / 3600,
                second_of_day / 60 % 60,
                second_of_day % 60,
                millisecond,
                utc_offset_minutes_};
    return c;
}

void VirtualClock::sleep(double seconds, std::span<const int>, std::span<const int>) {
    ++sleeps_;
    double next = never;
    for (auto* p : participants_) next = std::min(next, p->next_event_time());
    if (!actions_.empty()) next = std::min(next, actions_.begin()->first);
    if (next == never && seconds >= endless_wait)
        throw ScriptExhausted("the program waits for a key and nothing more is scripted");
    double target = std::max(t_, std::min(t_ + seconds, next));
    // Past the first midnight the time of day is a remainder of the absolute time and can fall a
    // hair short of a deadline reckoned in it; a sleep of that hair must still move time on.
    if (seconds > 0 && target == t_ && next > t_) target = std::nextafter(t_, never);
    if (target > limit_) throw ScriptExhausted("virtual time ran past the scenario's limit");
    // A zero wait now and then is harmless; one after another, with nothing to move time on, is
    // a loop that never ends.
    sleeps_in_place_ = target > t_ ? 0 : sleeps_in_place_ + 1;
    if (sleeps_in_place_ > spin_limit)
        throw SpinningWait("the program spins: " + std::to_string(sleeps_in_place_) +
                           " sleeps in a row of " + std::to_string(seconds) +
                           " s left virtual time at " + std::to_string(t_) + " s");
    t_ = target;
    for (auto* p : participants_) p->advance_to(t_);
    while (!actions_.empty() && actions_.begin()->first <= t_) {
        auto action = std::move(actions_.begin()->second);
        actions_.erase(actions_.begin());
        action();
    }
}

}  // namespace kestovan::testing
