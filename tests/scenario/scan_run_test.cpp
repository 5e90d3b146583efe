// The scan run against the module model on virtual time: the preparation and the frames on the
// wire, the buffer check, the progress screen, the stop, the cut short and the wall clock's
// changes.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/number_format.h"
#include "scan_scenario.h"
#include "scenario/clock_scenario.h"
#include "support/readout_run.h"

namespace kestovan::testing {
namespace {

using Ints = std::vector<int>;

std::string progress_row(const char* mask, double value) {
    return std::string(9, ' ') + masked_number(mask, value);
}

class ScanRun : public ScanScenario {};

TEST_F(ScanRun, SetUpBlockFollowsTheScanSignOnAndTheStartFrameCarriesTheChannelByte) {
    set_scan(1, 2.0, {0x24, skipped, skipped, 0x77, skipped, skipped});
    p.channel = 2;
    op.when(masked_number("Scans completed            #########.##", 1.0f), " ");
    turn_pages(1, 1);
    ASSERT_EQ(start(), TestMachine::Ended::returned);

    Ints sent = host_bytes_from(signed_on_bytes);
    EXPECT_EQ(sent.front(), 0);  // the master reset
    // The mode block's last frame asks for scan operation; the set-up block follows at once:
    // 9764 ticks less one (2 s) low byte first, then the six channels' codes. After 0.2 s the
    // calibration on the reference inputs, the channel select, and the start frame repeating
    // its data byte.
    const Ints expected = {0,  0, 0,  36,  38,  74,  0,   0x24, 0x24, 16, 16, 32, 119, 16, 135,
                           16, 0, 16, 130, 112, 242, 131, 96,   227,  1,  32, 33, 137, 32, 169};
    size_t at = find_sequence(sent, expected);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(find_sequence(Ints(sent.begin() + at, sent.end()), {138, 32, 170}),
              std::string::npos);
    EXPECT_EQ(Ints(sent.end() - 3, sent.end()), (Ints{135, 1, 136}));

    // Host bytes in wire order: the pause sits between the block and the first calibration.
    std::vector<double> times;
    for (const WireByte& w : m.port.wire())
        if (w.from_host) times.push_back(w.time);
    size_t block_end = signed_on_bytes + at + 17;
    double pause = times[block_end + 1] - times[block_end];
    EXPECT_GE(pause, 0.2);
    EXPECT_LT(pause, 0.2 + clock_tick_seconds);
    EXPECT_EQ(p.scan_incomplete, FALSE);
}

TEST_F(ScanRun, ProgressScreenFollowsTheArrivingBytesWithinOneTick) {
    set_scan(1, 2.0, {0x24, skipped, skipped, 0x77, skipped, skipped});
    const float bytes_per_scan = 3 * 4 + 2;
    op.when(masked_number("Scans completed            #########.##", 4.0f), " ");
    turn_pages(4, 4);

    // Samples the progress screen against the bytes on the wire from the acknowledgement to the
    // stop frame (after it the screen waits 0.4 s while the stream runs on to its token).
    double ack_time = -1;
    int samples = 0, late = 0;
    std::function<void()> sample = [&] {
        bool progress = m.row(25).find("Press any key to end scan") != std::string::npos;
        const auto& wire = m.port.wire();
        if (progress && ack_time < 0) {
            for (const WireByte& w : wire)
                if (!w.from_host && w.value == 137) ack_time = w.time;
        }
        double now = m.clock.absolute();
        int arrived_a_tick_ago = 0, arrived = 0;
        bool stopped = false;
        for (const WireByte& w : wire) {
            if (w.time <= ack_time) continue;
            if (w.from_host) {
                stopped = stopped || w.value == 138;
            } else {
                if (w.time <= now) ++arrived;
                if (w.time <= now - clock_tick_seconds - 1e-9) ++arrived_a_tick_ago;
            }
        }
        if (stopped) return;
        if (progress) {
            double shown = std::stod(m.at(18, 37, 12)) * bytes_per_scan;
            int shown_bytes = static_cast<int>(std::lround(shown));
            ++samples;
            if (shown_bytes < arrived_a_tick_ago || shown_bytes > arrived) ++late;
        }
        m.clock.schedule(now + 0.013, sample);
    };
    m.clock.schedule(m.clock.absolute() + 0.013, sample);
    ASSERT_EQ(start(), TestMachine::Ended::returned);

    EXPECT_GT(samples, 300);
    EXPECT_EQ(late, 0);
    // The header of the progress screen, and a scan count with its fraction: four bytes of a
    // scan of fourteen.
    EXPECT_TRUE(m.terminal.showed(
        progress_row("Scanning interval, seconds #########.####", 9765 / 4882.8125)));
    EXPECT_TRUE(m.terminal.showed(progress_row("Bytes expected per scan       ######", 14.0f)));
    EXPECT_TRUE(
        m.terminal.showed(progress_row("Scans completed            #########.##", 3 + 4 / 14.0f)));
    EXPECT_TRUE(
        m.terminal.showed(progress_row("Scans completed            #########.##", 3 + 7 / 14.0f)));
    EXPECT_TRUE(m.terminal.showed(std::string(9, ' ') +
                                  "Scanning will stop. Press ESC to truncate scan.       "));
}

TEST_F(ScanRun, HintAndStopMessageTakeTurnsOnTheStatusLine) {
    set_scan(1, 1.0, {0x00, skipped, skipped, skipped, skipped, skipped});
    op.when(masked_number("Scans completed            #########.##", 2.0f), " ");
    turn_pages(2, 2);
    ASSERT_EQ(start(), TestMachine::Ended::returned);

    const std::string hint =
        padded(std::string(9, ' ') + "Press any key to end scan or Esc to quit immediately.");
    const std::string stopping =
        padded(std::string(9, ' ') + "Scanning will stop. Press ESC to truncate scan.       ");
    int with_hint = 0, with_stop = 0;
    for (const std::string& screen : m.terminal.screens()) {
        if (cell(screen, 8, 10, 19) != "Scanning started at") continue;
        std::string status = cell(screen, 25, 1, 80);
        with_hint += status == hint;
        with_stop += status == stopping;
        EXPECT_TRUE(status == hint || status == stopping) << screen;
        // Nothing was pushed up from the status line, and the rows stand where they were put.
        EXPECT_EQ(cell(screen, 24, 1, 80), std::string(80, ' ')) << screen;
        EXPECT_EQ(cell(screen, 10, 10, 26), "Scanning interval, seconds") << screen;
        EXPECT_EQ(cell(screen, 18, 10, 15), "Scans completed") << screen;
    }
    EXPECT_GT(with_hint, 0);
    EXPECT_GT(with_stop, 0);
}

TEST_F(ScanRun, ProgressLoopSleepsBetweenPasses) {
    set_scan(1, 1.0, {0x00, skipped, skipped, skipped, skipped, skipped});
    // Well inside the scan: the preparation takes a few seconds.
    const double from = m.clock.absolute() + 10, to = from + 2;
    long sleeps_from = 0, sleeps_to = 0;
    size_t bytes_from = 0, bytes_to = 0;
    m.clock.schedule(from, [&] {
        sleeps_from = m.clock.sleeps();
        bytes_from = m.port.module_bytes().size();
    });
    m.clock.schedule(to, [&] {
        sleeps_to = m.clock.sleeps();
        bytes_to = m.port.module_bytes().size();
    });
    m.terminal.press_at(to + 0.5, "\x1b");
    // The first page waits for a key that never comes.
    EXPECT_EQ(start(), TestMachine::Ended::waiting_for_keys);

    ASSERT_TRUE(m.terminal.showed("SCAN      1  of"));
    EXPECT_GT(bytes_to - bytes_from, 5u);
    // Two sleeps per clock tick (the quiet half and the rest), one for each of the module's own
    // steps (a scan's start, each reading and each byte on the line: fewer than two per byte),
    // and the two looks.
    EXPECT_LE(sleeps_to - sleeps_from, static_cast<long>(2 * (2 / clock_tick_seconds + 1) +
                                                         2 * (bytes_to - bytes_from) + 2));
}

TEST_F(ScanRun, ScanThatDoesNotFitTheBufferIsRefusedBeforeTheStartFrame) {
    struct Row {
        const char* what;
        int type;
        double interval;
        std::array<int16_t, 6> codes;
        int buffer;
        float bytes_per_scan;
        bool accepted;
    };
    const std::array<int16_t, 6> six = {0, 0, 0, 0, 0, 0};
    const Row rows[] = {
        {"Normal, six readings", 1, 2.0, six, 119, 20, false},
        {"Normal, six readings", 1, 2.0, six, 120, 20, true},
        {"Single Channel", 0, 2.0, six, 102, 3, false},
        {"Single Channel", 0, 2.0, six, 103, 3, true},
        {"Self-Calibration, six readings", 2, 3.0, six, 125, 26, false},
        {"Self-Calibration, six readings", 2, 3.0, six, 126, 26, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.what << ", buffer " << row.buffer);
        TestMachine fresh;
        fresh.load_first_start_settings();
        ASSERT_EQ(fresh.perform([](Program& p) { sign_on(p); }), TestMachine::Ended::returned);
        fresh.clock.set_limit(fresh.clock.absolute() + 120);
        Program& q = fresh.program;
        q.scan_type = static_cast<int16_t>(row.type);
        q.scan_interval = row.interval;
        q.channel_codes = row.codes;
        q.channel_points.fill(1);
        q.scan_points_total = 6;
        q.input_buffer_size = static_cast<int16_t>(row.buffer);
        // A refused scan waits for a key on its message; an accepted one soon fills the small
        // buffer and waits on "Buffer full".
        EXPECT_EQ(fresh.perform(start_scan), TestMachine::Ended::waiting_for_keys);
        EXPECT_EQ(q.bytes_per_scan, row.bytes_per_scan);
        // The start frame repeats the data byte before it: the select of channel 7 that ends
        // the calibration of a Normal scan, the single-channel code 0, the set-up block's 0.
        const Ints start_frames[] = {{139, 0, 139}, {137, 112, 249}, {140, 0, 140}};
        bool started =
            find_sequence(fresh.port.host_bytes(), start_frames[row.type]) != std::string::npos;
        EXPECT_EQ(started, row.accepted);
        EXPECT_EQ(
            fresh.row(12).substr(16, 49) == "Input buffer too small, press any key to continue",
            !row.accepted);
    }
}

TEST_F(ScanRun, FullBufferCutsTheScanShortWithoutTheStopFrame) {
    // Sixteen readings: 50 bytes a scan; a buffer of 150 is full once 50 bytes wait.
    set_scan(1, 6.0, {0x0F, skipped, skipped, skipped, skipped, skipped});
    p.input_buffer_size = 150;
    op.when("Buffer full. Press space to continue", " ");
    turn_pages(1, 1);
    op.when("Last scan was incomplete, press any key to continue", " ");
    ASSERT_EQ(start(), TestMachine::Ended::returned);

    EXPECT_TRUE(m.terminal.showed(std::string(9, ' ') + "Buffer full. Press space to continue"));
    Ints sent = host_bytes_from(signed_on_bytes);
    size_t start_frame = find_sequence(sent, {137, 112, 249});
    ASSERT_NE(start_frame, std::string::npos);
    // After the start frame only the cancel byte: no stop frame, no checksum request.
    EXPECT_EQ(Ints(sent.begin() + start_frame + 3, sent.end()), Ints{133});
    EXPECT_EQ(pages().size(), 1u);
    EXPECT_EQ(p.scan_incomplete, TRUE);
    EXPECT_EQ(p.recalibration_due, TRUE);
}

TEST_F(ScanRun, FullBufferWhileStoppingKeepsTheLastWholeScanWhoseTokenNeverCame) {
    m.module.faults().no_end_scan_token = true;
    // 50 bytes a scan; a buffer of 199 is full once 100 bytes wait. The key comes inside the
    // second scan, which the module finishes: the buffer fills with two whole scans, no token.
    set_scan(1, 6.0, {0x0F, skipped, skipped, skipped, skipped, skipped});
    p.input_buffer_size = 199;
    m.when([&] { return p.scan_running && m.port.waiting_count() >= 70; },
           [&] { m.terminal.press(" "); });
    op.when("Buffer full. Press space to continue", " ");
    turn_pages(2, 2);
    op.when("No end scan token, press any key to continue", " ");
    ASSERT_EQ(start(), TestMachine::Ended::returned);

    EXPECT_EQ(p.scans_completed, 2.0f);
    EXPECT_EQ(pages().size(), 2u);
    Ints sent = host_bytes_from(signed_on_bytes);
    EXPECT_EQ(Ints(sent.end() - 4, sent.end()), (Ints{138, 112, 250, 133}));
    EXPECT_EQ(p.scan_incomplete, TRUE);
}

// A large buffer fills with thousands of bytes, then the adapter is pulled out: the report
// lists the first and last bytes, so its cause and time stay in view.
TEST_F(ScanRun, AModuleThatVanishesMidScanLeavesItsCauseInViewAboveThousandsOfBytes) {
    set_scan(0, 0.11, {0x00, skipped, skipped, skipped, skipped, skipped});
    p.single_channel_code = 0x20;
    p.input_buffer_size = 32767;
    m.when([&] { return p.scan_running && m.port.waiting_count() >= 3000; },
           [&] { m.port.disconnect(); });
    EXPECT_EQ(start(), TestMachine::Ended::waiting_for_keys);

    std::string screen = m.rows(1, 24);
    size_t message =
        screen.find(" error    Serial port failure: COM1: (simulated): the device hung up\n at ");
    EXPECT_NE(message, std::string::npos) << m.screen_text();
    EXPECT_NE(screen.find(" more bytes ...\n", message), std::string::npos);
    EXPECT_NE(screen.find(" Press Q to restart. ", message), std::string::npos);
    EXPECT_EQ(m.port.waiting_count(), 0);
    // The progress hint offers keys the report ignores: it is gone.
    EXPECT_EQ(m.row(25), std::string(80, ' '));
}

// The elapsed time is the scan's own, on the steady clock: it runs on through a wall clock that
// is stepped, changes to or from summer time, or passes midnight.
class ScanRunClock : public ScanScenario, public ::testing::WithParamInterface<WallClockChange> {};

TEST_P(ScanRunClock, ElapsedTimeRunsOnWhateverTheWallClockDoes) {
    // The preparation takes a few seconds; the change comes shortly after the scan starts.
    double change_at = arrange_wall_clock_change(m.clock, GetParam(), 15);
    set_scan(1, 2.0, {0x00, skipped, skipped, skipped, skipped, skipped});
    double start_of_scan = -1, elapsed_shown = -1, expected_shown = -1;
    const double look = change_at + 20;
    m.clock.schedule(look, [&] {
        for (const WireByte& w : m.port.wire())
            if (!w.from_host && w.value == 137) start_of_scan = w.time;
        elapsed_shown = std::stod(m.at(14, 38, 8));
        expected_shown = std::stod(m.at(16, 37, 9));
        m.terminal.press(" ");
    });
    op.when("  Press any key to continue, ESC to quit", "\x1b");
    ASSERT_EQ(start(), TestMachine::Ended::returned);

    ASSERT_LT(start_of_scan, change_at);
    // The screen shows the last pass, at most a tick ago, rounded to whole seconds.
    double elapsed = look - start_of_scan;
    EXPECT_NEAR(elapsed_shown, elapsed, 1.0);
    EXPECT_NEAR(expected_shown, std::floor(elapsed / p.scan_interval) + 1, 1.0);
}

INSTANTIATE_TEST_SUITE_P(WallClockChanges, ScanRunClock, ::testing::ValuesIn(wall_clock_changes()),
                         change_name);

TEST_F(ScanRun, WrongAcknowledgementIsAScanStartFailure) {
    set_scan(1, 2.0, {0x00, skipped, skipped, skipped, skipped, skipped});
    m.module.faults().wrong_token = true;
    EXPECT_EQ(start(), TestMachine::Ended::waiting_for_keys);
    EXPECT_NE(m.screen_text().find(" error   Scan start failure"), std::string::npos);
    EXPECT_EQ(p.scan_running, FALSE);
}

}  // namespace
}  // namespace kestovan::testing
