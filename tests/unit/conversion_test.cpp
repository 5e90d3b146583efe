/*
 * Checks the readout path. read_conversion_count takes the data bytes waiting on the test
 * machine's port into reading_count and adds them to rx_checksum. count_to_volts turns a count
 * into reading_volts for a given word length and polarity, and the result is checked again as the
 * masked display shows it.
 */
#include "readout/conversion.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/number_format.h"
#include "link/link.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

// Bytes arrive low first, so 0x56, 0x34, 0x12 gives 0x123456. With the 16-bit code only two bytes
// are taken and 0x12 stays waiting. rx_checksum is zeroed first, so the expected sum mod 256
// covers just the bytes consumed.
TEST(Conversion, DataBytesAreLowMiddleHighAndSixteenBitWordsHaveNoHighByte) {
    struct Case {
        int word_length_code;
        std::initializer_list<int> bytes;
        double count;
        int left_waiting;
    } cases[] = {
        {128, {0x56, 0x34, 0x12}, 0x123456, 0},
        {0, {0x56, 0x34, 0x12}, 0x3456, 1},
        {128, {0xFF, 0xFF, 0xFF}, 16777215, 0},
        {0, {0xFF, 0xFF}, 65535, 0},
        {128, {0, 0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        TestMachine m;
        m.load_first_start_settings();
        Program& p = m.program;
        open_port_at_300(p);
        p.word_length_code = static_cast<int16_t>(c.word_length_code);
        p.rx_checksum = 0;
        m.port.arrive(c.bytes);
        read_conversion_count(p);
        EXPECT_EQ(p.reading_count, c.count) << c.word_length_code;
        EXPECT_EQ(waiting_count(p), c.left_waiting);
        int sum = 0;
        int taken = static_cast<int>(c.bytes.size()) - c.left_waiting;
        for (int b : std::vector<int>(c.bytes.begin(), c.bytes.begin() + taken)) sum += b;
        EXPECT_EQ(p.rx_checksum, sum % 256);
    }
}

// Unipolar counts start at 0 V, and one 24-bit count is 5/2^24, about 2.98e-7 V. Bipolar counts
// start at -5 V, so count 0 reads -5 and the mid-scale count sits just below zero.
TEST(Conversion, CountsBecomeVoltsForEachWordLengthAndPolarity) {
    const int word24 = 128, word16 = 0, bipolar = 0, unipolar = 16;
    struct Case {
        double count;
        int word, polarity;
        float volts, tolerance;
        const char* shown;  // through "   ##.######"
    } cases[] = {
        {16777215, word24, unipolar, 4.9999995f, 0, "    5.000000"},
        {1, word24, unipolar, 2.980232e-07f, 0, "    0.000000"},
        {0, word24, bipolar, -5.0f, 0, "   -5.000000"},
        // the bipolar zero input: half a count below 0 V, and its sign is shown
        {8388608, word24, bipolar, -4.8e-7f, 0.05e-7f, "   -0.000000"},
        {16777215, word24, bipolar, 4.999999f, 1e-6f, "    4.999999"},
        {65535, word16, unipolar, 4.999923f, 0, "    4.999923"},
        {32768, word16, bipolar, -4.8e-7f, 0.05e-7f, "   -0.000000"},
        {0, word16, bipolar, -5.0f, 0, "   -5.000000"},
    };
    for (const auto& c : cases) {
        ProgramState s;
        apply_defaults(s);
        s.reading_count = c.count;
        s.word_length_code = static_cast<int16_t>(c.word);
        s.polarity_code = static_cast<int16_t>(c.polarity);
        count_to_volts(s);
        // A zero tolerance in the table means the default of 1e-7 V.
        float tolerance = c.tolerance > 0 ? c.tolerance : 1e-7f;
        EXPECT_NEAR(s.reading_volts, c.volts, tolerance)
            << c.count << " " << c.word << "/" << c.polarity;
        // The mask keeps six decimals, so -4.8e-7 still shows its minus sign as -0.000000.
        EXPECT_EQ(masked_number("   ##.######", s.reading_volts), c.shown) << c.count;
    }
}

}  // namespace
}  // namespace kestovan::testing
