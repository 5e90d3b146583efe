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

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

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
    EXPECT_TRUE(contains(file.comments.back(), ": count reached; 700 scans; link checksum ok"))
        << file.comments.back();
}

// A signal cuts the run short as Esc does (the cancel byte 133), every whole scan that came
// before it is written, the module's checksum is asked over all it sent, and the module is
// reset. The file's last line says so.
TEST(HeadlessScan, ASignalCutsTheRunShortChecksAndKeepsItsWholeScans) {
    Scan s;
    ASSERT_FALSE(s.settle(1));
    s.m.when([&] { return s.m.program.scan_running != FALSE; },
             [&] { s.m.terminal.terminate_at(s.m.clock.absolute() + 3.5, 130); });
    EXPECT_EQ(s.run({}), 130);
    EXPECT_FALSE(sent(s.m, {138}));
    EXPECT_TRUE(sent(s.m, {133, 135, 1, 136, 0})) << "the cancel, the checksum, the reset";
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
    EXPECT_TRUE(contains(
        file.comments.back(),
        ": signal 2 (SIGINT); " + std::to_string(file.scans()) + " scans; link checksum ok"))
        << file.comments.back();
}

// A scan on a noisy line ended by a signal: the checksum asked at the end does not agree, so the
// run ends with status 1 and the report, and the file's last line says its rows failed the check.
TEST(HeadlessScan, ANoisyLineFoundAtASignalFailsTheRun) {
    Scan s;
    ASSERT_FALSE(s.settle(1));
    s.m.module.faults().garbled_reading = 30;  // in the second scan
    s.m.when([&] { return s.m.program.scan_running != FALSE; },
             [&] { s.m.terminal.terminate_at(s.m.clock.absolute() + 3.5, 128 + 15); });
    EXPECT_EQ(s.run({}), status_failure);
    ASSERT_GE(s.messages.errors.size(), 2u);
    EXPECT_EQ(s.messages.errors[0].rfind("kestovan: the rows of this run failed the check: the "
                                         "link checksum failed (module ",
                                         0),
              0u)
        << s.messages.errors[0];
    EXPECT_EQ(s.messages.errors[1], "kestovan: error    Checksum error");
    ScanRows file(s.rows());
    EXPECT_GE(file.scans(), 3);
    const std::string& last = file.comments.back();
    EXPECT_TRUE(contains(last, ": signal 15 (SIGTERM); ")) << last;
    EXPECT_TRUE(contains(last, " scans; link checksum FAILED (module ")) << last;
    EXPECT_TRUE(contains(last, "): the rows of this file failed the check")) << last;
    EXPECT_EQ(s.m.port.host_bytes().back(), 0);
}

// A module gone silent with the port still open (a pulled cable) in a scan without an end: no
// byte for longer than the scan's period and a reply's time-out is a failure, noticed within
// half as long again; the scans already written stay.
TEST(HeadlessScan, ASilentModuleIsNoticedInAnUnboundedScan) {
    Scan s;
    ASSERT_FALSE(s.settle(1));
    s.m.when([&] { return s.m.program.scan_running != FALSE; },
             [&] { s.m.module.faults().cable_pulled_at = s.m.clock.absolute() + 4.5; });
    EXPECT_EQ(s.run({}), status_failure);
    ASSERT_FALSE(s.messages.errors.empty());
    const std::string& error = s.messages.errors.front();
    EXPECT_TRUE(contains(error, "kestovan: error    Serial port time-out: no scan data for "))
        << error;
    double longest_silence = s.m.program.scan_interval + s.m.program.reply_timeout;
    double silent_for = std::stod(error.substr(error.rfind("for ") + 4));
    EXPECT_GT(silent_for, longest_silence - 0.05);  // as the message rounds it
    EXPECT_LE(silent_for, 1.5 * longest_silence + 0.1);
    ScanRows file(s.rows());
    EXPECT_GE(file.scans(), 4);
    EXPECT_EQ(file.rows.size(), static_cast<size_t>(file.scans()) * 19);
    EXPECT_TRUE(contains(file.comments.back(), "; link checksum not checked"))
        << file.comments.back();
}

// With --split, the scan stops at the hour so that the file closes with its checksum verdict,
// and starts again in the next file once its hour has begun; both files record the gap.
TEST(HeadlessScan, ASplitStopsChecksAndRestartsTheScan) {
    Scan s;
    ASSERT_FALSE(s.settle(1));
    s.m.clock.set(13 * 3600 - 20);  // twenty seconds before one o'clock
    s.m.clock.set_limit(13 * 3600 + 600);
    RowOutput files(s.store, "scan", OutputOptions::Split::hour);
    s.m.program.idle_work = &files;
    StopOptions stop;
    stop.duration_seconds = 30;
    ASSERT_EQ(scan_command(s.m.program, stop, files, s.messages), status_done);
    EXPECT_TRUE(s.messages.errors.empty()) << s.messages.errors.front();
    std::vector<std::string> names;
    for (const auto& [name, file] : s.store.files())
        if (name.ends_with(".csv")) names.push_back(name);
    ASSERT_EQ(names.size(), 2u);
    ScanRows before(s.rows(names[0]));
    ScanRows after(s.rows(names[1]));
    EXPECT_EQ(names[1].substr(0, 19), "scan-20261212-13000");

    ASSERT_FALSE(before.rows.empty());
    ASSERT_FALSE(after.rows.empty());
    EXPECT_LT(before.rows.back()[1], "2026-12-12T13:00:00");
    EXPECT_GE(after.rows.front()[1], "2026-12-12T13:00:00");
    EXPECT_EQ(after.rows.front()[0], "1") << "the scans of the new start count from 1";
    const std::string& closing = before.comments.back();
    EXPECT_TRUE(contains(closing, ": split, the scan stopped at 2026-12-12T12:59:")) << closing;
    EXPECT_TRUE(contains(closing, " for the link checksum and started again at 2026-12-12T13:00:0"))
        << closing;
    EXPECT_TRUE(contains(closing, "; link checksum ok")) << closing;
    auto gap = std::find_if(after.comments.begin(), after.comments.end(), [](const std::string& c) {
        return c.rfind("# gap: the scan stopped at 2026-12-12T12:59:", 0) == 0;
    });
    EXPECT_NE(gap, after.comments.end());
    EXPECT_TRUE(contains(after.comments.back(), ": time up; ")) << after.comments.back();
    EXPECT_TRUE(contains(after.comments.back(), "; link checksum ok")) << after.comments.back();

    // Stop, end token, checksum, then the start frame again: twice a start acknowledged.
    std::vector<int> host = s.m.port.host_bytes();
    int starts = 0;
    for (size_t i = 0; i + 2 < host.size(); ++i)
        if (host[i] == 137 && (137 + host[i + 1]) % 256 == host[i + 2]) ++starts;
    EXPECT_EQ(starts, 2);
    EXPECT_TRUE(sent(s.m, {138}));
}

// A run whose time is up while the scan waits, stopped and checked, for the next file's hour ends
// then: it is not started again for the next file.
TEST(HeadlessScan, ARunWhoseTimeIsUpBeforeTheSplitsHourEndsOnTime) {
    Scan s;
    ASSERT_FALSE(s.settle(20));
    s.m.clock.set(13 * 3600 - 14);
    s.m.clock.set_limit(13 * 3600 + 600);
    RowOutput files(s.store, "scan", OutputOptions::Split::hour);
    s.m.program.idle_work = &files;
    StopOptions stop;
    stop.duration_seconds = 5;
    ASSERT_EQ(scan_command(s.m.program, stop, files, s.messages), status_done);
    EXPECT_LT(s.m.port.wire().back().time, 13 * 3600 - 2.0);
    std::vector<std::string> names;
    for (const auto& [name, file] : s.store.files())
        if (name.ends_with(".csv")) names.push_back(name);
    ASSERT_EQ(names.size(), 1u);
    ScanRows file(s.rows(names[0]));
    EXPECT_EQ(file.scans(), 1);
    EXPECT_TRUE(contains(file.comments.back(), ": time up; 1 scan; link checksum ok"))
        << file.comments.back();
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
