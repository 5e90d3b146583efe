#pragma once
// The texts record files are made of: CSV fields, numbers that read back to the same value,
// times in ISO 8601 and the time stamps of file names. None depends on the locale.

#include <string>
#include <string_view>

#include "clock/clock.h"

namespace kestovan {

// The field as it stands, or in double quotes (inner quotes doubled) when it holds a comma, a
// quote or a line break.
std::string csv_field(std::string_view text);

// The shortest decimal text that reads back as exactly this value, "." as the decimal point.
std::string csv_number(double value);
std::string csv_number(float value);
std::string csv_number(int value);
// A conversion count in plain digits: the shortest text would write 12000000 as "1.2e+07", which
// a reader taking whole numbers refuses.
std::string csv_count(double count);
// Fixed point with `decimals` digits after the point.
std::string fixed_text(double value, int decimals);

// "2026-12-12T09:05:03.042+01:00".
std::string iso_time_text(const CivilTime& t);
// "20261212-090503", the time stamp of a record file's name.
std::string file_stamp(const CivilTime& t);
// The civil time `seconds` later in the same time zone, to the millisecond.
CivilTime civil_time_after(const CivilTime& t, double seconds);

}  // namespace kestovan
