// `kestovan scan` on the test machine: a streamed scan run, its rows, its end and its failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "headless/command_run.h"
#include "headless/scan_command.h"
#include "scenario/headless_scenario.h"

namespace kestovan::testing {
namespace {

// Rows of a scan record: scan number, channel and control code of each, and the comment lines.
struct ScanRows {
    explicit ScanRows(const std::string& text) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind('#', 0) == 0) {
                comments.push_back(line);
                continue;
            }
            if (line.rfind("scan,", 0) == 0) continue;
            std::vector<std::string> f;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, ',');) f.push_back(cell);
            rows.push_back(f);
        }
    }
    int scans() const { return rows.empty() ? 0 : std::stoi(rows.back()[0]); }
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> comments;
};

// Whether the program sent `bytes`, one after the other.
bool sent(const TestMachine& m, std::vector<int> bytes) {
    std::vector<int> host = m.port.host_bytes();
    return std::search(host.begin(), host.end(), bytes.begin(), bytes.end()) != host.end();
}

struct Scan : HeadlessMachine {
    // A Normal scan of channel 0 codes 0-15 and channel 5 codes 4-6 at 1027.96 Hz: 19 readings,
    // 59 bytes a scan.
    Scan() {
        ConverterOptions fast;
        fast.rate_hz = 1027.96;
        apply_converter_options(m.program, fast);
        options.type = ScanOptions::Type::normal;
        options.codes = {{0, 0, 15}, {5, 4, 6}};
        m.clock.set_limit(m.clock.absolute() + 3600);
    }
    std::optional<std::string> settle(double interval) {
        options.interval_seconds = interval;
        return apply_scan_options(m.program, options, notes);
    }
    int run(StopOptions stop) { return scan_command(m.program, stop, stream_output(), messages); }
    static StopOptions scans(int n) {
        StopOptions stop;
        stop.count = n;
        return stop;
    }

    ScanOptions options;
    Notes notes;
};

// A run much longer than any receive buffer: each scan is taken as it comes and written at once,
// so the buffer never holds more than a scan or two. At the end the stop frame, the end token and
// the checksum, then the master reset.
TEST(HeadlessScan, StreamsARunLongerThanTheReceiveBufferHolds) {
    Scan s;
    ASSERT_FALSE(s.settle(0.7));
    // The most bytes ever waiting, looked at whenever the program waits (the condition of a
    // trigger that never fires).
    int32_t most_waiting = 0;
    s.m.when(
        [&] {
            most_waiting = std::max(most_waiting, s.m.port.waiting_count());
            return false;
        },
        [] {});
    constexpr int scans = 700;  // 700 x 59 bytes, more than the largest receive buffer
    ASSERT_EQ(s.run(Scan::scans(scans)), status_done);
    EXPECT_TRUE(s.messages.errors.empty()) << s.messages.errors.front();

    ScanRows file(s.rows());
    EXPECT_EQ(file.scans(), scans);
    ASSERT_EQ(file.rows.size(), static_cast<size_t>(scans) * 19);
    EXPECT_EQ(file.rows[15][3], "0");
    EXPECT_EQ(file.rows[15][4], "15");
    EXPECT_EQ(file.rows[16][3], "5");
    EXPECT_EQ(file.rows[16][4], "4");
    EXPECT_GT(static_cast<long>(scans) * 59, 32767);
    EXPECT_LT(most_waiting, 3 * 59);

    EXPECT_TRUE(sent(s.m, {138}));
    EXPECT_TRUE(sent(s.m, {135, 1, 136}));
    EXPECT_FALSE(sent(s.m, {133})) << "a finished run is stopped, not cancelled";
    EXPECT_EQ(s.m.port.host_bytes().back(), 0);
    EXPECT_NE(std::find(file.comments.begin(), file.comments.end(), "# scan type: Normal"),
              file.comments.end());
}

// A signal cuts the run short as Esc does (the cancel byte 133), every whole scan that came
// before it is written, and the module is reset.
TEST(HeadlessScan, ASignalCutsTheRunShortAndKeepsItsWholeScans) {
    Scan s;
    ASSERT_FALSE(s.settle(1));
    s.m.when([&] { return s.m.program.scan_running != FALSE; },
             [&] { s.m.terminal.terminate_at(s.m.clock.absolute() + 3.5, 130); });
    EXPECT_EQ(s.run({}), 130);
    EXPECT_FALSE(sent(s.m, {138}));
    EXPECT_EQ(s.m.port.host_bytes().back(), 0);
    EXPECT_TRUE(s.messages.errors.empty());

    // The module's bytes between its acknowledgement and the cancel byte.
    const std::vector<WireByte>& wire = s.m.port.wire();
    auto ack = std::find_if(wire.begin(), wire.end(),
                            [](const WireByte& b) { return !b.from_host && b.value == 137; });
    auto cancel = std::find_if(ack, wire.end(),
                               [](const WireByte& b) { return b.from_host && b.value == 133; });
    ASSERT_NE(cancel, wire.end());
    long streamed = std::count_if(ack + 1, cancel, [](const WireByte& b) { return !b.from_host; });
    ScanRows file(s.rows());
    EXPECT_EQ(file.scans(), streamed / 59);
    EXPECT_GE(file.scans(), 3);
    EXPECT_EQ(file.rows.size(), static_cast<size_t>(file.scans()) * 19);
}

// A scan whose framing bytes do not check ends the run with "Scan framing failure" through the
// report, status 1; the scans before it stay in the file.
TEST(HeadlessScan, ABadFramingByteEndsTheRunWithTheScansBeforeItKept) {
    Scan s;
    ASSERT_FALSE(s.settle(0.7));
    s.m.module.faults().bad_framing_byte = 6;  // the closing byte of scan 3
    EXPECT_EQ(s.run(Scan::scans(10)), status_failure);
    ASSERT_FALSE(s.messages.errors.empty());
    EXPECT_EQ(s.messages.errors.front(), "kestovan: error   Scan framing failure");
    EXPECT_EQ(ScanRows(s.rows()).scans(), 2);
    EXPECT_EQ(s.m.port.host_bytes().back(), 0);
}

// A stopped run whose end token never comes is reported.
TEST(HeadlessScan, AMissingEndTokenIsAFailure) {
    Scan s;
    ASSERT_FALSE(s.settle(0.7));
    s.m.module.faults().no_end_scan_token = true;
    EXPECT_EQ(s.run(Scan::scans(2)), status_failure);
    ASSERT_FALSE(s.messages.errors.empty());
    EXPECT_EQ(s.messages.errors.front(), "kestovan: error   No end scan token");
    EXPECT_EQ(ScanRows(s.rows()).scans(), 2);
}

// The interval is checked as the scan start checks it, without a question.
TEST(HeadlessScanSettings, TheIntervalIsCheckedAgainstTheLimitsWithoutAsking) {
    {
        Scan s;
        std::optional<std::string> why = s.settle(0.001);
        ASSERT_TRUE(why);
        EXPECT_EQ(*why,
                  "--interval: 0.0010 s is out of limits: 0.6324 to 3386.0000 s for these "
                  "settings");
    }
    {
        // Averaging 32768 at 10 Hz over six readings: halved three times, a note each.
        HeadlessMachine h;
        ConverterOptions slow;
        slow.averaging = 32768;
        apply_converter_options(h.m.program, slow);
        ScanOptions six;
        six.type = ScanOptions::Type::normal;
        six.codes = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
        six.interval_seconds = 3000;
        Notes notes;
        EXPECT_FALSE(apply_scan_options(h.m.program, six, notes));
        EXPECT_EQ(h.m.program.averaging_factor, 4096);
        EXPECT_EQ(notes, (Notes{"kestovan: averaging reduced to 16384: the longest scan interval "
                                "is too short for more",
                                "kestovan: averaging reduced to 8192: the longest scan interval "
                                "is too short for more",
                                "kestovan: averaging reduced to 4096: the longest scan interval "
                                "is too short for more"}));
    }
}

}  // namespace
}  // namespace kestovan::testing
