/*
 * Lists the wall-clock changes that scenarios run through and sets one up on a VirtualClock, a
 * given lead ahead on the steady line. It also turns a change's name into a test name and reads
 * ISO 8601 times into milliseconds since 1970 UTC. A change of local time is reached by setting
 * the wall clock short of its moment; a step is scheduled as an action instead.
 */
#include "support/wall_clock_changes.h"

#include <cstdio>

namespace kestovan::testing {

const std::vector<WallClockChange>& wall_clock_changes() {
    static const std::vector<WallClockChange> changes = {
        // The zone's changes fall at 01:00 UTC; its midnight is 23:00 UTC in winter.
        {"stepped back 2 s", -2, 0, -2},
        {"stepped forward 5 s", 5, 0, 5},
        {"spring change", 0, utc_seconds(2027, 3, 28, 1, 0, 0), 3600},
        {"autumn change", 0, utc_seconds(2027, 10, 31, 1, 0, 0), -3600},
        {"midnight", 0, utc_seconds(2026, 12, 12, 23, 0, 0), 0},
    };
    return changes;
}

void PrintTo(const WallClockChange& change, std::ostream* out) {
    *out << change.name;
}

double arrange_wall_clock_change(VirtualClock& clock, const WallClockChange& change, double lead) {
    double at = clock.absolute() + lead;
    clock.set_time_zone(central_european_offset);
    // Example: with lead 10 and the spring change, the wall clock reads 00:59:50 UTC now, so the
    // zone's offset switches 10 steady seconds on.
    if (change.utc_at != 0)
        clock.set_wall_clock(static_cast<double>(change.utc_at) - lead);
    else
        clock.schedule(at, [&clock, step = change.step_seconds] { clock.step_wall_clock(step); });
    return at;
}

std::string wall_clock_change_test_name(const WallClockChange& change) {
    std::string name;
    bool word_start = true;
    // Each letter after a space is raised: "autumn change" gives "AutumnChange", "stepped back 2
    // s" gives "SteppedBack2S".
    for (const char* c = change.name; *c; ++c) {
        if (*c == ' ') {
            word_start = true;
            continue;
        }
        bool letter = *c >= 'a' && *c <= 'z';
        name += word_start && letter ? static_cast<char>(*c - 'a' + 'A') : *c;
        word_start = false;
    }
    return name;
}

std::int64_t utc_milliseconds(const std::string& iso_time) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    int offset_hours = 0, offset_minutes = 0;
    char sign = '+';
    // All ten fields must be read: a time without a fraction, or one ending in Z, gives -1.
    if (std::sscanf(iso_time.c_str(), "%d-%d-%dT%d:%d:%d.%d%c%d:%d", &year, &month, &day, &hour,
                    &minute, &second, &millisecond, &sign, &offset_hours, &offset_minutes) != 10)
        return -1;
    // Example: "+01:00" is 60 minutes taken off the local time, so 09:05:03.042 becomes
    // 08:05:03.042 UTC.
    int offset = (offset_hours * 60 + offset_minutes) * (sign == '-' ? -1 : 1);
    return (utc_seconds(year, month, day, hour, minute, second) - offset * 60) * 1000 + millisecond;
}

}  // namespace kestovan::testing
