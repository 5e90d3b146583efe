/*
 * Checks parse_number_line, which reads one typed line as an integer, single or double value and
 * answers with a status of ok, invalid or overflow. The later tests feed it text from number_text,
 * so whatever the number format writes reads back to the same value, the largest values included.
 */
#include "console/number_entry.h"

#include <gtest/gtest.h>

#include <limits>

#include "console/number_format.h"

namespace kestovan {
namespace {

using Status = ParsedNumber::Status;
constexpr NumberType I = NumberType::integer;
constexpr NumberType S = NumberType::single;
constexpr NumberType D = NumberType::double_precision;

TEST(NumberEntry, ParsesTypedLines) {
    // An empty or blank line reads as 0, exponents use E or D in either case, and integer fields
    // accept fractions and round them.
    const struct {
        const char* line;
        NumberType type;
        Status status;
        double value;
    } cases[] = {
        // valid
        {"", I, Status::ok, 0},
        {"    ", S, Status::ok, 0},
        {"12", I, Status::ok, 12},
        {"  -7  ", I, Status::ok, -7},
        {"+3", I, Status::ok, 3},
        {".5", D, Status::ok, 0.5},
        {"5.", D, Status::ok, 5},
        {"-0.25", D, Status::ok, -0.25},
        {"1E3", S, Status::ok, 1000},
        {"1.5e-2", D, Status::ok, 0.015},
        {"2D+2", D, Status::ok, 200},
        {"25d-1", D, Status::ok, 2.5},
        {"10.00064", S, Status::ok, static_cast<double>(10.00064f)},
        {"1E-50", S, Status::ok, 0},  // below the smallest single reads as 0
        {"1E-50", D, Status::ok, 1e-50},
        // integer fields round halves to even
        {"2.5", I, Status::ok, 2},
        {"3.5", I, Status::ok, 4},
        {"-2.5", I, Status::ok, -2},
        {"2.6", I, Status::ok, 3},
        {"-0.4", I, Status::ok, 0},
        {"1.5E1", I, Status::ok, 15},
        {"32767.4", I, Status::ok, 32767},
        {"-32768.5", I, Status::ok, -32768},
        // not a number
        {"12A", I, Status::invalid, 0},
        {"1 2", D, Status::invalid, 0},
        {".", S, Status::invalid, 0},
        {"-", S, Status::invalid, 0},
        {"+", I, Status::invalid, 0},
        {"1E", D, Status::invalid, 0},
        {"E5", D, Status::invalid, 0},
        {"1.2.3", D, Status::invalid, 0},
        {"- 5", I, Status::invalid, 0},
        {"1e+-2", D, Status::invalid, 0},
        {"0x10", I, Status::invalid, 0},
        {"inf", D, Status::invalid, 0},
        // outside the type
        {"32767.5", I, Status::overflow, 0},
        {"-32769", I, Status::overflow, 0},
        {"40000", I, Status::overflow, 0},
        {"1E99", I, Status::overflow, 0},
        {"1E39", S, Status::overflow, 0},
        {"-3.5E38", S, Status::overflow, 0},
        {"1E39", D, Status::ok, 1e39},
        {"1E309", D, Status::overflow, 0},
        {"-1D400", D, Status::overflow, 0},
    };
    // Integer fields hold -32768 to 32767 after rounding half to even. So 32767.5 rounds to 32768
    // and overflows, while -32768.5 rounds to -32768 and fits.
    for (const auto& c : cases) {
        ParsedNumber got = parse_number_line(c.line, c.type);
        EXPECT_EQ(got.status, c.status) << '"' << c.line << '"';
        if (c.status == Status::ok) {
            // Only accepted lines are compared by value. A single's value is the nearest float
            // widened to double, so 10.00064 is checked against the float's value and 1E-50
            // becomes 0.
            EXPECT_EQ(got.value, c.value) << '"' << c.line << '"';
        }
    }
}

// The configuration file holds numbers as number_text writes them; each must read back unchanged.
TEST(NumberEntry, ReadsBackSinglePrecisionText) {
    // The values span zero, halves, seven-digit values, near the smallest normal float, near the
    // largest, and the smallest denormal.
    const float values[] = {0.0f,         0.5f,          -0.5f,
                            10.00064f,    976.5625f,     1027.961f,
                            32768.0f,     8388607.0f,    12345670.0f,
                            -2.5e-12f,    0.05f,         1.175494e-38f,
                            3.402823e38f, -3.402823e38f, std::numeric_limits<float>::denorm_min()};
    for (float v : values) {
        std::string text = number_text(v);
        ParsedNumber back = parse_number_line(text, S);
        ASSERT_EQ(back.status, Status::ok) << text;
        // Comparing after the cast to float checks that the written digits are exact enough for
        // the float, though the parsed value is held as a double.
        EXPECT_EQ(static_cast<float>(back.value), v) << text;
    }
}

TEST(NumberEntry, ReadsBackDoublePrecisionText) {
    // Includes sixteen-digit fractions such as 1/3, values near the largest double, and the
    // smallest denormal, all written with a D exponent.
    const double values[] = {0.0,
                             0.5,
                             4883 / 4882.8125,
                             16 / 4882.8125,
                             1.0 / 3,
                             -12345678.9,
                             1e16,
                             1e-300,
                             1.797693134862315e308,
                             -1.797693134862315e308,
                             std::numeric_limits<double>::denorm_min()};
    for (double v : values) {
        std::string text = number_text(v);
        ParsedNumber back = parse_number_line(text, D);
        ASSERT_EQ(back.status, Status::ok) << text;
        // Doubles must compare exactly equal, so the at most sixteen digits number_text writes
        // must be enough to recover each value.
        EXPECT_EQ(back.value, v) << text;
    }
}

// The extremes have more digits than are written; rounded to what is written they must still
// read back as numbers, not as an overflow.
TEST(NumberEntry, ReadsBackTheLargestValues) {
    // The written text lies at or inside the true extreme, 3.402823E+38 for the float maximum. So
    // the parser's range check must accept it and not report overflow.
    for (float v : {std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()}) {
        EXPECT_EQ(parse_number_line(number_text(v), S).status, Status::ok) << number_text(v);
    }
    for (double v : {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()}) {
        EXPECT_EQ(parse_number_line(number_text(v), D).status, Status::ok) << number_text(v);
    }
}

}  // namespace
}  // namespace kestovan
