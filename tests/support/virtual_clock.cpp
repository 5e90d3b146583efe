#include "support/virtual_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace kestovan::testing {

namespace {
constexpr std::int64_t day_seconds = 86400;
// A sleep this long with nothing scheduled is a key wait that no script will ever answer.
constexpr double endless_wait = 3600;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// A moment of the steady line in whole milliseconds, so a moment on a second is that second.
std::int64_t whole_milliseconds(double t) {
    double whole = std::floor(t);
    return static_cast<std::int64_t>(whole) * 1000 +
           static_cast<std::int64_t>(std::floor((t - whole) * 1000));
}
}  // namespace

TimeZone fixed_offset(int minutes) {
    return [minutes](std::int64_t) { return minutes; };
}

int central_european_offset(std::int64_t utc) {
    using namespace std::chrono;
    sys_seconds t{seconds{utc}};
    year y = year_month_day{floor<days>(t)}.year();
    sys_seconds summer_from = sys_days{y / March / Sunday[last]} + hours{1};
    sys_seconds summer_until = sys_days{y / October / Sunday[last]} + hours{1};
    return t >= summer_from && t < summer_until ? 120 : 60;
}

std::int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    sys_days d = year_month_day{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                std::chrono::day{unsigned(day)}};
    return d.time_since_epoch().count() * day_seconds + hour * 3600 + minute * 60 + second;
}

VirtualClock::VirtualClock(double start_of_day_seconds)
    : t_(start_of_day_seconds), wall_gap_ms_(utc_seconds(2026, 12, 12, 0, 0, 0) * 1000) {}

void VirtualClock::set_wall_clock(double utc) {
    wall_gap_ms_ = std::llround(utc * 1000) - whole_milliseconds(t_);
}

std::int64_t VirtualClock::wall_utc_milliseconds() const {
    return whole_milliseconds(t_) + wall_gap_ms_;
}

CivilTime VirtualClock::civil_time() {
    std::int64_t ms = wall_utc_milliseconds();
    int offset = zone_(floor_div(ms, 1000));
    std::int64_t local_ms = ms + std::int64_t{offset} * 60000;
    std::int64_t local_seconds = floor_div(local_ms, 1000);
    std::int64_t days_since_1970 = floor_div(local_seconds, day_seconds);
    std::int64_t second_of_day = local_seconds - days_since_1970 * day_seconds;
    std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days_since_1970}}};
    CivilTime c;
    c.year = static_cast<int>(date.year());
    c.month = static_cast<int>(static_cast<unsigned>(date.month()));
    c.day = static_cast<int>(static_cast<unsigned>(date.day()));
    c.hour = static_cast<int>(second_of_day / 3600);
    c.minute = static_cast<int>(second_of_day / 60 % 60);
    c.second = static_cast<int>(second_of_day % 60);
    c.millisecond = static_cast<int>(local_ms - local_seconds * 1000);
    c.utc_offset_minutes = offset;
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
    // A sleep shorter than the steady line can tell from now (far along it) must still move time
    // on, or a wait for a deadline a hair away would never reach it.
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
