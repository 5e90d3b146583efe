/*
 * Builds the locale-free texts of record files. std::to_chars gives the numbers, either shortest
 * round-trip or fixed point. csv_field quotes a field only when it must. iso_time_text and
 * file_stamp lay out CivilTime fields. civil_time_after moves a civil time through std::chrono
 * calendar arithmetic, so days, months and years carry over while the UTC offset stays as given.
 */
#include "record/record_text.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestovan {

namespace {

// The text ends at result.ptr, the first character to_chars did not write; any extra arguments
// pass a chars_format and precision through.
template <class Number, class... Format>
std::string chars(Number value, Format... format) {
    std::array<char, 64> text{};
    auto result = std::to_chars(text.data(), text.data() + text.size(), value, format...);
    return std::string(text.data(), result.ptr);
}

// Only the last two decimal digits of n show: 7 gives "07", 2026 gives "26".
std::string two_digits(int n) {
    return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

std::string csv_field(std::string_view text) {
    // A field with none of these characters is returned as is. Otherwise it is wrapped in quotes
    // with each inner quote doubled: a "b" becomes "a ""b""" inside outer quotes.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string csv_number(double value) {
    return chars(value);
}
std::string csv_number(float value) {
    return chars(value);
}
std::string csv_number(int value) {
    return chars(value);
}

std::string csv_count(double count) {
    // Fixed format with no precision is the shortest fixed text, so 12000000 stays "12000000".
    return chars(count, std::chars_format::fixed);
}

std::string fixed_text(double value, int decimals) {
    return chars(value, std::chars_format::fixed, decimals);
}

std::string iso_time_text(const CivilTime& t) {
    // Written once per row of a fast readout: digits into one string of the final length.
    int offset = std::abs(t.utc_offset_minutes);
    // The year comes first at its own width; the placeholder after it is overwritten from the
    // right end leftwards, so the fields line up for a year of any digit count.
    std::string text = std::to_string(t.year) + "-MM-DDThh:mm:ss.fff+hh:mm";
    char* end = text.data() + text.size();
    // Writes the low `digits` digits of value right to left, then the separator before them,
    // leaving end at that separator.
    auto put = [&end](int value, int digits, char before) {
        for (int i = 0; i < digits; ++i, value /= 10) *--end = static_cast<char>('0' + value % 10);
        *--end = before;
    };
    // The fields are put from the right end, so this order is required. An offset of -90 minutes
    // gives minutes 30, hours 1 and sign '-', and the text ends "-01:30".
    put(offset % 60, 2, ':');
    put(offset / 60, 2, t.utc_offset_minutes < 0 ? '-' : '+');
    put(t.millisecond, 3, '.');
    put(t.second, 2, ':');
    put(t.minute, 2, ':');
    put(t.hour, 2, 'T');
    put(t.day, 2, '-');
    put(t.month, 2, '-');
    return text;
}

std::string file_stamp(const CivilTime& t) {
    return std::to_string(t.year) + two_digits(t.month) + two_digits(t.day) + "-" +
           two_digits(t.hour) + two_digits(t.minute) + two_digits(t.second);
}

// The date's day count is used as a plain time line, with no zone rules. llround turns the seconds
// into whole milliseconds, so 2.5 s adds 2500 ms.
CivilTime civil_time_after(const CivilTime& t, double seconds) {
    using namespace std::chrono;
    // The local wall time counted as if it were a time line of its own: the offset stays.
    sys_days day = year_month_day{year{t.year}, month{static_cast<unsigned>(t.month)},
                                  std::chrono::day{static_cast<unsigned>(t.day)}};
    milliseconds since_day = hours{t.hour} + minutes{t.minute} + std::chrono::seconds{t.second} +
                             milliseconds{t.millisecond};
    sys_time<milliseconds> later =
        day + since_day + milliseconds{static_cast<long long>(std::llround(seconds * 1000))};
    // floor<days> splits the later instant into a date and a time of day. 23:59:59.500 plus 1 s
    // gives 00:00:00.500 of the next day, and a negative step moves back across midnight the same
    // way.
    sys_days later_day = floor<days>(later);
    year_month_day ymd{later_day};
    hh_mm_ss<milliseconds> clock{later - later_day};
    CivilTime c;
    c.year = static_cast<int>(ymd.year());
    c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    c.hour = static_cast<int>(clock.hours().count());
    c.minute = static_cast<int>(clock.minutes().count());
    c.second = static_cast<int>(clock.seconds().count());
    c.millisecond = static_cast<int>(clock.subseconds().count());
    c.utc_offset_minutes = t.utc_offset_minutes;
    return c;
}

}  // namespace kestovan
