/*
 * Turns a local civil time into nanoseconds since 1970 in UTC: the date becomes a day count, then
 * the time of day and millisecond are added and the UTC offset is taken off.
 */
#include "module_session/utc_time.h"

namespace kestovan {

namespace {

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar (Howard Hinnant's
// days_from_civil).
int64_t days_from_civil(int64_t year, int month, int day) {
    // January and February count as the end of the year before, so a leap day falls last in its
    // shifted year.
    year -= month <= 2 ? 1 : 0;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t year_of_era = year - era * 400;
    int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

}  // namespace

int64_t utc_nanoseconds(const CivilTime& t) {
    // Taking the offset off turns local time into UTC: 10:00 at an offset of +60 minutes gives
    // 09:00 UTC.
    int64_t seconds = days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 +
                      t.minute * 60 + t.second - t.utc_offset_minutes * 60;
    return seconds * 1'000'000'000 + int64_t{t.millisecond} * 1'000'000;
}

}  // namespace kestovan
