#pragma once
// The ways the wall clock moves apart from the steady line, for scenarios that check that no wait
// and no duration follows it: an administrator or a time server stepping it back or forward, the
// two daylight-saving changes of a European zone, and midnight.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/virtual_clock.h"

namespace kestovan::testing {

struct WallClockChange {
    const char* name;
    // Seconds the wall clock's universal time jumps at the change (0 for a change of local time
    // alone).
    double step_seconds;
    // The universal time (seconds since 1970) of a change of local time, or 0 for a step, which
    // comes whenever it is arranged.
    std::int64_t utc_at;
    // Seconds the local date and time jump at the change (0 at midnight, where only the date
    // turns).
    int local_jump_seconds;
};

// Names the change in a test's messages.
void PrintTo(const WallClockChange& change, std::ostream* out);

// A step back of 2 s, a step forward of 5 s, the spring and autumn changes of Europe/Berlin, and
// midnight.
const std::vector<WallClockChange>& wall_clock_changes();

// The change's name as a test's name: "SteppedBack2s", "SpringChange".
std::string wall_clock_change_test_name(const WallClockChange& change);

// Sets the zone and the wall clock, and schedules the step, so that `change` comes at
// clock.absolute() + `lead` on the steady line. Gives the steady time of the change.
double arrange_wall_clock_change(VirtualClock& clock, const WallClockChange& change, double lead);

// The moment an ISO 8601 time with its offset ("2026-12-12T09:05:03.042+01:00") names, in
// milliseconds since 1970 UTC.
std::int64_t utc_milliseconds(const std::string& iso_time);

}  // namespace kestovan::testing
