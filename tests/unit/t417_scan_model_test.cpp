// The module model's scan stream: framing, readings per channel and control code, the interval
// timer, the stop frame and its end token, the cancel byte, the checksum and the scan faults.

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "t417_model_host.h"
#include "t417_module.h"

namespace kestovan::sim {
namespace {

// Converter register of the scans below: gain 1, 24-bit bipolar, filter code 195 (100.16 Hz).
constexpr uint8_t reg_high = 0x00, reg_mid = 0x80, reg_low = 195;
constexpr double filter_period = 195 / 19531.25;
// A channel reading converts for averaging + 2 filter periods after 30 ms of settling.
constexpr double reading_seconds = 3 * filter_period + 0.03;
// Interval codes of 4883 ticks: 1.0000384 s at 9600 baud.
constexpr std::array<uint8_t, 3> one_second = {18, 19, 0};
constexpr uint8_t skipped = 16;

// The host signing on for scanning: the set-up block, then the start frame.
struct ScanHost : ModelHost {
    // Reset, rate change, mode block with the scan flag, then the scan set-up block.
    void sign_on_for_scan(int index, std::array<uint8_t, 6> codes,
                          std::array<uint8_t, 3> interval = one_second) {
        request_rate(index);
        send({0});
        frame(reg_high, reg_mid);
        frame(reg_low, reg_mid);
        frame(0, 0);
        frame(0, 0);
        EXPECT_EQ(wait_values(0.2), (Bytes{reg_high, reg_mid, reg_low}));
        frame(interval[0], interval[1]);
        frame(interval[2], codes[0]);
        frame(codes[1], codes[2]);
        frame(codes[3], codes[4]);
        frame(codes[5], 0);
        EXPECT_TRUE(wait(0.2).empty());
    }
    // The checksum request: its code and the sum of every byte received since the rate request
    // and of the request's own code.
    void expect_checksum() {
        unsigned expected = sum + 135;
        frame(135, 1);
        EXPECT_EQ(wait_values(0.1), (Bytes{135, uint8_t(expected)}));
    }
    // The start frame and its acknowledgement; returns when the frame was fully received.
    double start(uint8_t code, uint8_t data = 0) {
        frame(code, data);
        double received = t;
        EXPECT_EQ(wait_values(byte_time(baud) + 1e-9), Bytes{code});
        return received;
    }
};

uint32_t count_at(const std::vector<SentByte>& s, size_t i) {
    return s.at(i).value | s.at(i + 1).value << 8 | s.at(i + 2).value << 16;
}

double volts(uint32_t count) {
    return count * 2.980232e-07 * 2 - 5;
}

TEST(T417ScanModel, NormalScansAreFramedAndStepEachChannelsCodesAtTheInterval) {
    ScanHost h;
    h.sign_on_for_scan(0, {0x24, skipped, skipped, 0x77, skipped, skipped});
    double t0 = h.start(137);
    double interval = 4883 / 4882.8125;
    double bt = byte_time(9600);
    // Stop during the third scan: it is finished, then the token follows.
    std::vector<SentByte> got = h.wait(2 * interval + 0.1);
    h.frame(138, 0);
    for (const SentByte& b : h.wait(2.0)) got.push_back(b);
    const size_t per_scan = 1 + 4 * 3 + 1;
    ASSERT_EQ(got.size(), 3 * per_scan + 1);
    const std::pair<int, int> cells[] = {{0, 2}, {0, 3}, {0, 4}, {3, 7}};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        size_t first = k * per_scan;
        EXPECT_EQ(got[first].value, 240);
        EXPECT_EQ(got[first + per_scan - 1].value, 15);
        // Scan 0 starts with the acknowledgement still on the line.
        double start = t0 + k * interval;
        EXPECT_NEAR(got[first].time, start + (k == 0 ? 2 : 1) * bt, 1e-9);
        for (size_t r = 0; r < 4; ++r) {
            auto [channel, code] = cells[r];
            size_t at = first + 1 + 3 * r;
            EXPECT_NEAR(volts(count_at(got, at)), SignalSource::level(channel, code), 1e-4);
            EXPECT_NEAR(got[at].time, start + (r + 1) * reading_seconds + bt, 1e-9);
        }
    }
    EXPECT_EQ(got.back().value, 138);
    EXPECT_EQ(h.module.state().phase, Phase::operating);
    // Every scan byte counts in the module's checksum.
    h.expect_checksum();
}

TEST(T417ScanModel, EachScanTypeHasItsLayout) {
    struct Row {
        const char* type;
        uint8_t start_code;
        std::array<uint8_t, 6> codes;
        uint8_t select;  // a code-1 frame sent before the start, 0 for none
        size_t bytes_per_scan;
        // (input, control code) of each reading; input 7 is the zero, 6 the full-scale input
        std::vector<std::pair<int, int>> readings;
        bool framed;
    };
    const Row rows[] = {
        {"Normal",
         137,
         {0x00, skipped, 0x1F, skipped, skipped, 0xFF},
         0,
         2 + 3 * 17,
         [] {
             std::vector<std::pair<int, int>> r{{0, 0}};
             for (int k = 1; k <= 15; ++k) r.push_back({2, k});
             r.push_back({5, 15});
             return r;
         }(),
         true},
        {"Self-Calibration",
         140,
         {0x00, 0x11, skipped, skipped, skipped, skipped},
         0,
         2 + 3 * 4,
         {{7, 0}, {6, 0}, {0, 0}, {1, 1}},
         true},
        {"Single Channel", 139, {0x00, 0, 0, 0, 0, 0}, 0x25, 3, {{2, 5}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        ScanHost h;
        h.sign_on_for_scan(0, row.codes, {0xFF, 0xFF, 0});  // 13.4 s: one scan only
        if (row.select != 0) h.frame(1, row.select);
        h.start(row.start_code, row.select);
        std::vector<SentByte> got = h.wait(3.0);
        ASSERT_EQ(got.size(), row.bytes_per_scan);
        size_t at = 0;
        if (row.framed) {
            EXPECT_EQ(got[at++].value, 240);
        }
        for (auto [input, code] : row.readings) {
            SCOPED_TRACE(testing::Message() << "input " << input << " code " << code);
            double expected = input == 7   ? 0.0
                              : input == 6 ? 5.0
                                           : SignalSource::level(input, code);
            EXPECT_NEAR(volts(count_at(got, at)), expected, 1e-4);
            at += 3;
        }
        if (row.framed) {
            EXPECT_EQ(got[at].value, 15);
        }
    }
}

TEST(T417ScanModel, TheIntervalTimerTicksSlowerAtLowerRates) {
    struct Row {
        int rate_index;
        std::array<uint8_t, 3> codes;
        double seconds;
    };
    const Row rows[] = {
        {0, one_second, 4883 / 4882.8125},
        {1, one_second, 2 * 4883 / 4882.8125},
        {2, {15, 0, 0}, 4 * 16 / 4882.8125},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate_index);
        ScanHost h;
        h.sign_on_for_scan(row.rate_index, {0, 0, 0, 0, 0, 0}, row.codes);
        h.frame(1, 0x00);
        double t0 = h.start(139);
        std::vector<SentByte> got = h.wait(2.5 * row.seconds + 0.1);
        ASSERT_GE(got.size(), 9u);
        // A single-channel reading takes one averaged conversion.
        for (size_t k = 1; k < 3; ++k)
            EXPECT_NEAR(
                got[3 * k].time,
                t0 + k * row.seconds + filter_period + byte_time(host_rates[row.rate_index]), 1e-9);
    }
}

TEST(T417ScanModel, StopBetweenScansSendsTheTokenAtOnce) {
    ScanHost h;
    h.sign_on_for_scan(0, {0x00, 0, 0, 0, 0, 0});
    h.frame(1, 0x10);
    h.start(139, 0x10);
    EXPECT_EQ(h.wait(1.5).size(), 6u);
    h.frame(138, 0x10);
    double stopped = h.t;
    std::vector<SentByte> got = h.wait(3.0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, 138);
    EXPECT_NEAR(got[0].time, stopped + byte_time(9600), 1e-9);
}

TEST(T417ScanModel, CancelEndsTheRunAtOnceWithoutAnAnswer) {
    ScanHost h;
    h.sign_on_for_scan(0, {0x0F, skipped, skipped, skipped, skipped, skipped});
    h.start(137);
    // Inside the first scan, after its third reading.
    std::vector<SentByte> got = h.wait(3 * reading_seconds + 0.01);
    ASSERT_EQ(got.size(), 1u + 3 * 3);
    h.send({133});
    EXPECT_TRUE(h.wait(3.0).empty());
    EXPECT_EQ(h.module.state().phase, Phase::operating);
    h.expect_checksum();
}

TEST(T417ScanModel, ScanFaultsDropTheTokenOrSpoilAFramingByte) {
    struct Row {
        const char* fault;
        Faults faults;
        Bytes framing;  // 240, 15 of the first scan, 240, 15 of the second, then the token
    };
    Faults no_token;
    no_token.no_end_scan_token = true;
    Faults third_framing_byte;
    third_framing_byte.bad_framing_byte = 3;
    const Row rows[] = {
        {"healthy", Faults{}, {240, 15, 240, 15, 138}},
        {"no end token", no_token, {240, 15, 240, 15}},
        {"second scan's start marker", third_framing_byte, {240, 15, 240 ^ 0x55, 15, 138}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        ScanHost h;
        h.sign_on_for_scan(0, {0x00, skipped, skipped, skipped, skipped, skipped});
        h.module.faults() = row.faults;
        h.start(137);
        Bytes got = h.wait_values(1.5);
        h.frame(138, 0);
        for (uint8_t b : h.wait_values(1.0)) got.push_back(b);
        // Each scan is 240, one 24-bit reading, 15.
        Bytes framing;
        for (size_t i = 0; i < got.size(); ++i)
            if (i % 5 == 0 || i % 5 == 4) framing.push_back(got[i]);
        EXPECT_EQ(framing, row.framing);
    }
}

}  // namespace
}  // namespace kestovan::sim
