/*
 * Checks that utc_nanoseconds turns a civil date, time, milliseconds and a minute offset into
 * signed nanoseconds since 1970 in universal time.
 */
#include "module_session/utc_time.h"

#include <gtest/gtest.h>

namespace kestovan {
namespace {

TEST(UtcTime, CivilTimesAreNanosecondsSince1970InUniversalTime) {
    struct Row {
        CivilTime t;
        int64_t ns;
    };
    // The last field, in minutes, is subtracted: 12:00 at 60 is 11:00 universal time, 23:59:59 at
    // -300 is 04:59:59 next day; times before 1970 come out negative.
    const Row rows[] = {
        {{1970, 1, 1, 0, 0, 0, 0, 0}, 0},
        {{2000, 3, 1, 12, 0, 0, 250, 60}, 951908400250000000},
        {{2024, 2, 29, 23, 59, 59, 999, -300}, 1709269199999000000},
        {{1969, 12, 31, 23, 0, 0, 0, 0}, -3600000000000},
        {{2026, 12, 12, 9, 5, 3, 42, 60}, 1797062703042000000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.t.year << "-" << row.t.month << "-" << row.t.day);
        EXPECT_EQ(utc_nanoseconds(row.t), row.ns);
    }
}

}  // namespace
}  // namespace kestovan
