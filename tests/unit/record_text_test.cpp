/*
 * Checks the text helpers behind the recorded files. CSV fields are quoted only where a comma,
 * quote or line break could split a row. Numbers are written with a point in any locale and read
 * back exactly, and counts come out as plain digits. CivilTime is shown as ISO 8601 text and as
 * file-name stamps, and is moved forward by seconds. CivilTime is given as year, month, day, hour,
 * minute, second, millisecond and offset in minutes, as the cases show: 60 gives +01:00 and -570
 * gives -09:30.
 */
#include "record/record_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>

namespace kestovan {
namespace {

TEST(RecordText, CsvFieldsAreQuotedOnlyWhereTheyCouldBreakARow) {
    struct Case {
        std::string text, field;
    } cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"Single Channel", "Single Channel"},
        {"/dev/serial/by-id/usb-FTDI,A1", "\"/dev/serial/by-id/usb-FTDI,A1\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_field(c.text), c.field) << c.text;
}

TEST(RecordText, NumbersReadBackExactlyWithAPointInAnyLocale) {
    // A locale with a decimal comma must not reach the files.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    // Values that need many digits, are tiny or negative, or sit just beside a round number; each
    // must come back unchanged.
    float floats[] = {2.5f,
                      4.9999995f,
                      -4.8e-7f,
                      10.00064f,
                      0.1f,
                      3.0f,
                      std::numeric_limits<float>::denorm_min()};
    for (float v : floats) {
        std::string text = csv_number(v);
        EXPECT_EQ(text.find(','), std::string::npos) << text;
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
    }
    EXPECT_EQ(csv_number(2.5f), "2.5");
    // Large whole values come out as plain digits, with no exponent and no fraction.
    EXPECT_EQ(csv_number(1193046.0), "1193046");
    EXPECT_EQ(csv_number(16777215.0), "16777215");
    EXPECT_EQ(csv_number(-3), "-3");
    // 0.125 is exact in binary, so this pins how a tie rounds: two places give 0.12, not 0.13.
    EXPECT_EQ(fixed_text(0.125, 2), "0.12");
    // Restores the C locale so later tests do not run under the decimal-comma one.
    std::setlocale(LC_ALL, "C");
}

TEST(RecordText, CountsInPlainDigits) {
    struct Case {
        double count;
        std::string text;
    } cases[] = {
        {0, "0"},
        {12000000, "12000000"},
        {2000000, "2000000"},
        {16777215, "16777215"},
        {8388608, "8388608"},
        {65535, "65535"},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_count(c.count), c.text) << c.count;
}

TEST(RecordText, TimesInIso8601AndFileStamps) {
    struct Case {
        CivilTime t;
        std::string iso, stamp;
    } cases[] = {
        {{2026, 12, 12, 9, 5, 3, 42, 60}, "2026-12-12T09:05:03.042+01:00", "20261212-090503"},
        {{2027, 1, 2, 23, 59, 59, 999, 0}, "2027-01-02T23:59:59.999+00:00", "20270102-235959"},
        {{2026, 6, 30, 0, 0, 0, 0, -570}, "2026-06-30T00:00:00.000-09:30", "20260630-000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iso_time_text(c.t), c.iso);
        EXPECT_EQ(file_stamp(c.t), c.stamp);
    }
}

TEST(RecordText, CivilTimeAfterCrossesDaysMonthsAndYears) {
    struct Case {
        CivilTime start;
        double seconds;
        std::string iso;
    } cases[] = {
        {{2026, 12, 12, 12, 0, 0, 0, 60}, 0, "2026-12-12T12:00:00.000+01:00"},
        {{2026, 12, 12, 12, 0, 0, 0, 60}, 2.5, "2026-12-12T12:00:02.500+01:00"},
        {{2026, 12, 31, 23, 59, 59, 900, 0}, 0.2, "2027-01-01T00:00:00.100+00:00"},
        {{2028, 2, 28, 12, 0, 0, 0, 0}, 86400, "2028-02-29T12:00:00.000+00:00"},
        {{2026, 12, 12, 12, 0, 0, 0, 0}, 3 * 0.054925, "2026-12-12T12:00:00.165+00:00"},
    };
    // The last case adds 3 × 0.054925 = 0.164775 s and shows .165, so the time is rounded to the
    // nearest millisecond, not cut. The leap-year case lands 2028-02-28 plus 86400 s on the 29th.
    for (const auto& c : cases)
        EXPECT_EQ(iso_time_text(civil_time_after(c.start, c.seconds)), c.iso) << c.seconds;
}

}  // namespace
}  // namespace kestovan
