/*
 * Pins the text the number format produces: plain_number and number_text for single, double and
 * integer values, masked_number filling #-masks, and hex_text. plain_number keeps a sign column (a
 * space or a minus) and a trailing space, and number_text gives the same digits without that
 * padding. Masks are filled right-aligned with rounding and commas, with a % marker when the value
 * is too wide.
 */
#include "console/number_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestovan {
namespace {

struct PlainCase {
    double value;
    const char* plain;  // as printed
    const char* text;   // as joined into text
};

// Singles show up to seven significant digits and drop the 0 before the point. They switch to E
// with a two-digit signed exponent once plain digits stop fitting, so 10000000 becomes 1E+07.
TEST(NumberFormat, PlainSinglePrecision) {
    const PlainCase cases[] = {
        {0.5, " .5 ", ".5"},
        {-0.5, "-.5 ", "-.5"},
        {0, " 0 ", "0"},
        {-3, "-3 ", "-3"},
        {100, " 100 ", "100"},
        {10.00064, " 10.00064 ", "10.00064"},
        {19531.25f / 19, " 1027.961 ", "1027.961"},
        {976.5625, " 976.5625 ", "976.5625"},
        {123456.7, " 123456.7 ", "123456.7"},
        {9999999, " 9999999 ", "9999999"},
        {10000000, " 1E+07 ", "1E+07"},
        {12345678, " 1.234568E+07 ", "1.234568E+07"},
        {-12345678, "-1.234568E+07 ", "-1.234568E+07"},
        {std::numeric_limits<float>::max(), " 3.402823E+38 ", "3.402823E+38"},
        {0.05, " .05 ", ".05"},
        {0.001, " .001 ", ".001"},
        {1.0f / 30, " 3.333334E-02 ", "3.333334E-02"},
        {1e-8, " 1E-08 ", "1E-08"},
        {-2.5e-12, "-2.5E-12 ", "-2.5E-12"},
    };
    for (const auto& c : cases) {
        // Cases are written as doubles and narrowed first, so 0.05 or 123456.7 is formatted from
        // its nearest float, not from the double.
        float f = static_cast<float>(c.value);
        EXPECT_EQ(plain_number(f), c.plain) << c.value;
        EXPECT_EQ(number_text(f), c.text) << c.value;
    }
}

// Doubles show up to sixteen significant digits and use D for the exponent, so 9999999999999998
// stays plain while 1e16 is 1D+16.
TEST(NumberFormat, PlainDoublePrecision) {
    const PlainCase cases[] = {
        {0.5, " .5 ", ".5"},
        {-2.5, "-2.5 ", "-2.5"},
        {4883 / 4882.8125, " 1.0000384 ", "1.0000384"},
        {1.0 / 3, " .3333333333333333 ", ".3333333333333333"},
        {12345678, " 12345678 ", "12345678"},
        {9999999999999998, " 9999999999999998 ", "9999999999999998"},
        {1e16, " 1D+16 ", "1D+16"},
        {0.0032768, " .0032768 ", ".0032768"},
        {1e-300, " 1D-300 ", "1D-300"},
        {-1.5e-20, "-1.5D-20 ", "-1.5D-20"},
        // rounded up it would pass the largest double, so its last digit is stepped down
        {std::numeric_limits<double>::max(), " 1.797693134862315D+308 ", "1.797693134862315D+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_number(c.value), c.plain) << c.value;
        EXPECT_EQ(number_text(c.value), c.text) << c.value;
    }
}

// Integers print as whole numbers with the same sign column and trailing space as the floating
// forms.
TEST(NumberFormat, PlainInteger) {
    const struct {
        int32_t value;
        const char* plain;
        const char* text;
    } cases[] = {
        {25, " 25 ", "25"},
        {-25, "-25 ", "-25"},
        {0, " 0 ", "0"},
        {100000, " 100000 ", "100000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_number(c.value), c.plain) << c.value;
        EXPECT_EQ(number_text(c.value), c.text) << c.value;
    }
}

// Each # is one digit position and the rest of the mask is copied. The value is right-aligned in
// the positions before the point, with exactly as many decimals as there are positions after it.
TEST(NumberFormat, Masked) {
    const struct {
        const char* mask;
        double value;
        bool single;
        const char* expected;
    } cases[] = {
        {"  ###x", 4, true, "    4x"},
        {"       ## ", 21, true, "       21 "},
        {"   ###.######", 0.5, true, "     0.500000"},
        {"SCAN ######  of", 3, true, "SCAN      3  of"},
        {"###.######", 0.5, true, "  0.500000"},
        {"####.#", 1027.96, true, "1028.0"},
        {"##########               ", 123456, true, "    123456               "},
        {"#.####         ", 0.0005, true, "0.0005         "},
        {"#.####", 4.9995, true, "4.9995"},
        {"Enter sample rate between ## and ", 10, true, "Enter sample rate between 10 and "},
        // limits of the scan interval, computed in double precision
        {"#####.####  - ", 9701 / 4882.8125, false, "    1.9868  - "},
        {"#######.####  seconds", 16533203 / 4882.8125, false, "   3386.0000  seconds"},
        {"#####.####", 16 / 4882.8125, false, "    0.0033"},
        // rounding: half away from zero on the shown digits, with a carry into the whole part
        {"#.##", 0.125, true, "0.13"},
        {"##.##", -0.125, true, "-0.13"},
        {"#.###", 0.9996, true, "1.000"},
        {"##", 0.5, true, " 1"},
        // a negative value that rounds to zero keeps its sign; zero and negative zero have none
        {"##.##", -0.001, true, "-0.00"},
        {"   ##.######", -4.7683716e-7, true, "   -0.000000"},
        {"   ##.######", 0.0, true, "    0.000000"},
        {"   ##.######", -0.0, true, "    0.000000"},
        {"#.##", -0.001, true, "%-0.00"},
        // a float has 7 significant digits, a double 16
        {"#########", 16777215, true, " 16777220"},
        {"#########", 16777215, false, " 16777215"},
        // negative values
        {"###", -5, true, " -5"},
        {"###.#", -12.25, false, "-12.3"},
        // commas
        {" ##,###,###", 1234567, true, "  1,234,567"},
        {" ##,###,###", -1234, true, "     -1,234"},
        {" ##,###,###", 999, true, "        999"},
        // too wide: "%" and the whole number, the field grows
        {"##", 100, true, "%100"},
        {"#.##", -0.5, true, "%-0.50"},
        {"##x", -10, true, "%-10x"},
        {" ##,###,###", 123456789, false, " %123,456,789"},
        {" ##,###,###", 123456789, true, " %123,456,800"},
        // no positions before the point: no 0 there
        {".##", 0.25, true, ".25"},
    };
    // A result wider than the mask is printed whole after a %. For example, -0.50 needs five
    // places in the four-wide #.##, so the line grows to "%-0.50".
    for (const auto& c : cases) {
        // The float overload first cuts to seven significant digits, so 16777215 becomes 16777220,
        // while the double overload keeps every digit.
        std::string got = c.single ? masked_number(c.mask, static_cast<float>(c.value))
                                   : masked_number(c.mask, c.value);
        EXPECT_EQ(got, c.expected) << '"' << c.mask << "\" " << c.value;
    }
}

TEST(NumberFormat, Hex) {
    const struct {
        int value;
        const char* expected;
    } cases[] = {{0, "0"}, {7, "7"}, {255, "FF"}, {171, "AB"}, {16, "10"}};
    // Hex digits are upper case, with no leading zeros or prefix, so 171 is AB.
    for (const auto& c : cases) EXPECT_EQ(hex_text(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace kestovan
