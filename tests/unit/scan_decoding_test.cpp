/*
 * Checks decode_scans on raw byte streams for each scan type. It covers which bytes become
 * readings, in what order and with which channel and control code. It also checks how many whole
 * scans were found and which were rejected for bad framing, with the reason given. The state
 * helper sets up a unipolar program with two channels in use and the word length under test.
 */
#include <gtest/gtest.h>

#include "converter/conversion.h"
#include "record/scan_record.h"

namespace kestovan {
namespace {

using Kind = ScanReading::Kind;

struct Expected {
    int scan;
    Kind kind;
    int channel, control_code;
    double count;
};

struct ExpectedRejection {
    int scan;
    std::string reason;
};

// Defaults first, then the settings under test. Three points on channel 0 and one on channel 3
// make four readings per framed scan. The single-channel code 2 * 16 + 5 shows up as channel 2,
// code 5.
ProgramState state(int scan_type, bool word16) {
    ProgramState s;
    apply_defaults(s);
    s.scan_type = static_cast<int16_t>(scan_type);
    s.word_length_code = word16 ? s.WORD16_CODE : s.WORD24_CODE;
    s.polarity_code = s.UNIPOLAR_CODE;
    // Channel 0 codes 2 to 4, channel 3 code 7 only; the others skipped.
    s.channel_codes = {2 * 16 + 4, 0, 0, 7 * 16 + 7, 0, 0};
    s.channel_points = {3, 0, 0, 1, 0, 0};
    s.single_channel_code = 2 * 16 + 5;
    return s;
}

TEST(ScanDecoding, WholeScansInStreamOrderWithTheirChannelsAndCodes) {
    const Kind r = Kind::reading;
    struct Case {
        const char* what;
        int scan_type;
        bool word16;
        // The raw stream. Counts are read low byte first: in the first case 0, 0, 1 in 24-bit
        // words gives 65536, and in the fourth case 1, 1 in 16-bit words gives 257.
        std::vector<uint8_t> bytes;
        std::vector<Expected> readings;
        // Every complete frame counts here, rejected ones included: the case with a misframed
        // second scan has two whole scans but readings from only one.
        int whole_scans;
        std::vector<ExpectedRejection> rejected = {};
    } cases[] = {
        {"normal, two scans and the end token",
         1,
         false,
         {240, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0,  15, 240,
          5,   0, 0, 6, 0, 0, 7, 0, 0, 0, 0, 1, 15, 138},
         {{1, r, 0, 2, 1},
          {1, r, 0, 3, 2},
          {1, r, 0, 4, 3},
          {1, r, 3, 7, 4},
          {2, r, 0, 2, 5},
          {2, r, 0, 3, 6},
          {2, r, 0, 4, 7},
          {2, r, 3, 7, 65536}},
         2},
        {"normal, a second scan cut off",
         1,
         false,
         {240, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 15, 240, 5, 0, 0, 6},
         {{1, r, 0, 2, 1}, {1, r, 0, 3, 2}, {1, r, 0, 4, 3}, {1, r, 3, 7, 4}},
         1},
        {"normal, the second scan misframed",
         1,
         true,
         {240, 1, 0, 2, 0, 3, 0, 4, 0, 15, 240, 5, 0, 6, 0, 7, 0, 8, 0, 16},
         {{1, r, 0, 2, 1}, {1, r, 0, 3, 2}, {1, r, 0, 4, 3}, {1, r, 3, 7, 4}},
         2,
         {{2, "last byte 16 instead of 15"}}},
        {"normal, the first scan misframed at both ends: the next ones still count",
         1,
         true,
         {165, 1, 0, 2, 0, 3, 0, 4, 0,  90,  240, 5, 0, 6, 0, 7, 0, 8, 0,  15, 241,
          9,   0, 9, 0, 9, 0, 9, 0, 15, 240, 1,   1, 2, 2, 3, 3, 4, 4, 15, 138},
         {{2, r, 0, 2, 5},
          {2, r, 0, 3, 6},
          {2, r, 0, 4, 7},
          {2, r, 3, 7, 8},
          {4, r, 0, 2, 257},
          {4, r, 0, 3, 514},
          {4, r, 0, 4, 771},
          {4, r, 3, 7, 1028}},
         4,
         {{1, "first byte 165 instead of 240 and last byte 90 instead of 15"},
          {3, "first byte 241 instead of 240"}}},
        {"self-calibration: the two calibration readings first",
         2,
         true,
         {240, 0x10, 0, 0xf0, 0xff, 1, 0, 2, 0, 3, 0, 4, 1, 15, 138},
         {{1, Kind::offset_cal, 0, 0, 16},
          {1, Kind::full_scale_cal, 0, 0, 65520},
          {1, r, 0, 2, 1},
          {1, r, 0, 3, 2},
          {1, r, 0, 4, 3},
          {1, r, 3, 7, 260}},
         1},
        {"single channel: one reading per scan, no framing",
         0,
         false,
         {0x56, 0x34, 0x12, 1, 2, 3, 138},
         {{1, r, 2, 5, 0x123456}, {2, r, 2, 5, 0x030201}},
         2},
        {"nothing whole", 1, false, {240, 1, 0}, {}, 0},
    };
    for (const auto& c : cases) {
        ProgramState s = state(c.scan_type, c.word16);
        DecodedScans decoded = decode_scans(s, c.bytes);
        EXPECT_EQ(decoded.whole_scans, c.whole_scans) << c.what;
        ASSERT_EQ(decoded.rejected.size(), c.rejected.size()) << c.what;
        // Rejected scans keep their place in the numbering, so readings after the rejections of
        // scans 1 and 3 carry scan numbers 2 and 4.
        for (size_t i = 0; i < c.rejected.size(); ++i) {
            EXPECT_EQ(decoded.rejected[i].scan, c.rejected[i].scan) << c.what << " #" << i;
            EXPECT_EQ(decoded.rejected[i].reason, c.rejected[i].reason) << c.what << " #" << i;
        }
        const std::vector<ScanReading>& got = decoded.readings;
        ASSERT_EQ(got.size(), c.readings.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            const Expected& e = c.readings[i];
            EXPECT_EQ(got[i].scan, e.scan) << c.what << " #" << i;
            EXPECT_EQ(got[i].kind, e.kind) << c.what << " #" << i;
            // Channel and code are compared only for plain readings, not for the two calibration
            // readings.
            if (e.kind == r) {
                EXPECT_EQ(got[i].channel, e.channel) << c.what << " #" << i;
                EXPECT_EQ(got[i].control_code, e.control_code) << c.what << " #" << i;
            }
            EXPECT_EQ(got[i].count, e.count) << c.what << " #" << i;
            // Volts must match the converter's own count_to_volts, run on a copy of the same state
            // with that count.
            ProgramState v = s;
            v.reading_count = e.count;
            count_to_volts(v);
            EXPECT_EQ(got[i].volts, v.reading_volts) << c.what << " #" << i;
        }
    }
}

}  // namespace
}  // namespace kestovan
