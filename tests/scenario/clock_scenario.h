#pragma once
// What the scenarios across the wall clock's changes share: the wall clock a run met, the rows of
// a record file, and the check that each row was stamped as its reading came in.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/readout_run.h"
#include "support/record_files.h"
#include "support/test_machine.h"
#include "support/wall_clock_changes.h"

namespace kestovan::testing {

// The offset from UTC an ISO 8601 time ends with, in minutes.
inline int offset_minutes(const std::string& iso_time) {
    std::string tail = iso_time.substr(iso_time.size() - 6);
    int minutes = std::stoi(tail.substr(1, 2)) * 60 + std::stoi(tail.substr(4, 2));
    return tail[0] == '-' ? -minutes : minutes;
}

// The wall clock of a run, as the test arranged it: where it stood when the change was arranged
// and how far it is stepped at the change.
struct WallClock {
    WallClock(VirtualClock& clock, const WallClockChange& change, double lead)
        : start(clock.absolute()),
          change_at(arrange_wall_clock_change(clock, change, lead)),
          start_ms(clock.wall_utc_milliseconds()),
          step_ms(static_cast<std::int64_t>(change.step_seconds * 1000)) {}
    // What it read at `t` on the steady line, in milliseconds since 1970 UTC.
    double reading_ms(double t) const {
        return static_cast<double>(start_ms) + (t - start) * 1000 +
               (t >= change_at ? static_cast<double>(step_ms) : 0);
    }

    double start, change_at;
    std::int64_t start_ms, step_ms;
};

// Every row of `rows` holds the reading of the answered request beside it (a last reply may have
// no row yet), and was stamped with the wall clock at the moment the last byte of that reading
// came in, in the zone's offset of that moment.
inline void expect_stamped_as_they_came_in(const std::vector<std::vector<std::string>>& rows,
                                           const TestMachine& m, const WallClock& wall) {
    std::vector<ConversionRequest> answered;
    for (const ConversionRequest& r : conversion_requests(m))
        if (r.count) answered.push_back(r);
    ASSERT_LE(rows.size(), answered.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i][0]);
        EXPECT_EQ(std::stod(rows[i][2]), *answered[i].count);
        std::int64_t stamp = utc_milliseconds(rows[i][0]);
        EXPECT_NEAR(static_cast<double>(stamp), wall.reading_ms(answered[i].answered), 1.0);
        EXPECT_EQ(offset_minutes(rows[i][0]), central_european_offset(stamp / 1000));
    }
}

// The change of `wall_clock_changes` of that name.
inline const WallClockChange& wall_clock_change(const std::string& name) {
    for (const WallClockChange& w : wall_clock_changes())
        if (name == w.name) return w;
    throw std::invalid_argument("no wall clock change " + name);
}

// Names the instances of a test for each change: "SteppedBack2S", "SpringChange".
inline std::string change_name(const ::testing::TestParamInfo<WallClockChange>& info) {
    return wall_clock_change_test_name(info.param);
}

}  // namespace kestovan::testing
