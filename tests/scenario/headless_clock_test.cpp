// The commands without a screen while the wall clock is stepped back or forward, changes to or
// from summer time, or passes midnight: a duration and a time-out keep their lengths, no request
// is held, each row is stamped with the wall clock as its reading came in, and filed by that stamp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "headless/command_run.h"
#include "headless/read_command.h"
#include "headless/scan_command.h"
#include "scenario/clock_scenario.h"
#include "scenario/headless_scenario.h"

namespace kestovan::testing {
namespace {

struct ClockRead : HeadlessMachine {
    explicit ClockRead(const WallClockChange& change) : wall(m.clock, change, 10) {
        m.clock.set_limit(m.clock.absolute() + 600);
        ConverterOptions channel_2;
        channel_2.channel = 2;
        apply_converter_options(m.program, channel_2);
    }
    int run_read(StopOptions stop) {
        return read_command(m.program, stop, stream_output(), messages);
    }
    static StopOptions seconds(double n) {
        StopOptions stop;
        stop.duration_seconds = n;
        return stop;
    }
    // When the run's live operation began: the version request.
    double started() const {
        for (const WireByte& b : m.port.wire())
            if (b.from_host && b.value == 134) return b.time;
        return -1;
    }

    WallClock wall;
};

// How many of `requests` the module answered.
size_t answered(const std::vector<ConversionRequest>& requests) {
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                             [](const ConversionRequest& q) { return q.count; }));
}

class ReadAcrossTheChange : public ::testing::TestWithParam<WallClockChange> {};

// `read --duration 20` with the change 10 s in: the run lasts its 20 s, requests follow each other
// at the converter's pace through the change, and no reply is taken for a time-out.
TEST_P(ReadAcrossTheChange, ADurationIsItsLengthAndEveryRowIsStampedAsItsReadingCameIn) {
    ClockRead r(GetParam());
    ASSERT_EQ(r.run_read(ClockRead::seconds(20)), status_done);
    EXPECT_TRUE(r.messages.errors.empty()) << r.messages.errors.front();

    // The duration counts from the first request; the one under way at its end is cancelled.
    std::vector<ConversionRequest> requests = conversion_requests(r.m);
    ASSERT_GT(requests.size(), 100u);
    double first = requests.front().sent;
    EXPECT_GT(first, r.started());
    EXPECT_LT(requests.back().sent - first, 20.0);
    EXPECT_FALSE(requests.back().count) << "the conversion under way at the deadline is cancelled";
    double reset = -1;
    for (const WireByte& b : r.m.port.wire())
        if (b.from_host) reset = b.time;
    EXPECT_EQ(r.m.port.host_bytes().back(), 0) << "the master reset ends the run";
    EXPECT_GE(reset - first, 20.0);
    EXPECT_LT(reset - first, 20.5);
    EXPECT_LT(first, r.wall.change_at);
    double longest_gap = 0;
    for (size_t i = 1; i < requests.size(); ++i)
        longest_gap = std::max(longest_gap, requests[i].sent - requests[i - 1].sent);
    EXPECT_LT(longest_gap, 0.5) << "a request held back";

    std::vector<std::vector<std::string>> rows = data_rows(r.rows());
    EXPECT_EQ(rows.size(), answered(requests));
    expect_stamped_as_they_came_in(rows, r.m, r.wall);
}

// A module that falls silent half a second before the change: the time-out comes a whole reply
// time-out after the request it did not answer.
TEST_P(ReadAcrossTheChange, ATimeOutComesAfterItsOwnLength) {
    ClockRead r(GetParam());
    r.m.clock.schedule(r.wall.change_at - 0.5, [&] { r.m.module.faults().silent = true; });
    ASSERT_EQ(r.run_read({}), status_failure);
    ASSERT_FALSE(r.messages.errors.empty());
    EXPECT_EQ(r.messages.errors.front(), "kestovan: error    Serial port time-out");

    std::vector<ConversionRequest> requests = conversion_requests(r.m);
    ASSERT_FALSE(requests.empty());
    const ConversionRequest& unanswered = requests.back();
    EXPECT_FALSE(unanswered.count);
    EXPECT_LT(unanswered.sent, r.wall.change_at);
    double next_byte = -1;  // the master reset that follows the report
    for (const WireByte& b : r.m.port.wire())
        if (b.from_host && b.time > unanswered.sent) {
            next_byte = b.time;
            break;
        }
    EXPECT_GT(unanswered.sent + r.m.program.reply_timeout, r.wall.change_at);
    EXPECT_NEAR(next_byte - unanswered.sent, r.m.program.reply_timeout, 0.01);
}

INSTANTIATE_TEST_SUITE_P(WallClockChanges, ReadAcrossTheChange,
                         ::testing::ValuesIn(wall_clock_changes()), change_name);

// With --record DIR --split, each row lands in the file of its own stamp's day or hour: the
// reading that came in at 23:59:59 in the file of that day, the second 02:00 hour of the autumn
// change in a file of its own.
TEST(ReadAcrossTheChange, EachRowIsFiledByItsStamp) {
    struct Case {
        const char* change;
        OutputOptions::Split split;
        std::vector<std::string> files;  // the start of each file's name, in time order
    } cases[] = {
        {"midnight", OutputOptions::Split::day, {"readout-20261212-2359", "readout-20261213-0000"}},
        {"spring change",
         OutputOptions::Split::hour,
         {"readout-20270328-0159", "readout-20270328-0300"}},
        {"autumn change",
         OutputOptions::Split::hour,
         {"readout-20271031-0259", "readout-20271031-0200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        ClockRead r(wall_clock_change(c.change));
        RowOutput files(r.store, "readout", c.split);
        r.m.program.idle_work = &files;
        ASSERT_EQ(read_command(r.m.program, ClockRead::seconds(20), files, r.messages),
                  status_done);

        // The files in the order of their first rows.
        std::map<std::int64_t, std::string> by_time;
        std::map<std::string, std::vector<std::vector<std::string>>> rows_of;
        for (const auto& [name, file] : r.store.files()) {
            EXPECT_TRUE(file.closed) << name;
            rows_of[name] = data_rows(file.content);
            ASSERT_FALSE(rows_of[name].empty()) << name;
            by_time[utc_milliseconds(rows_of[name].front()[0])] = name;
        }
        ASSERT_EQ(by_time.size(), c.files.size());
        std::vector<std::vector<std::string>> every_row;
        size_t i = 0;
        for (const auto& [first, name] : by_time) {
            SCOPED_TRACE(name);
            EXPECT_EQ(name.substr(0, c.files[i].size()), c.files[i]);
            ++i;
            // "readout-YYYYMMDD-HH..." against "YYYY-MM-DDTHH:...+HH:MM"
            std::string day = name.substr(8, 8), hour = name.substr(17, 2);
            int offset = offset_minutes(rows_of[name].front()[0]);
            for (const auto& row : rows_of[name]) {
                const std::string& t = row[0];
                EXPECT_EQ(t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2), day) << t;
                if (c.split == OutputOptions::Split::hour) {
                    EXPECT_EQ(t.substr(11, 2), hour) << t;
                    EXPECT_EQ(offset_minutes(t), offset) << t;
                }
                every_row.push_back(row);
            }
        }
        EXPECT_EQ(every_row.size(), answered(conversion_requests(r.m)));
        expect_stamped_as_they_came_in(every_row, r.m, r.wall);
    }
}

struct ClockScan : HeadlessMachine {
    // A Single Channel scan of channel 0, code 0, every 0.25 s.
    explicit ClockScan(const WallClockChange& change) : wall(m.clock, change, 10) {
        m.clock.set_limit(m.clock.absolute() + 600);
        ScanOptions options;
        options.type = ScanOptions::Type::single;
        options.single_code = ScanOptions::SingleCode{0, 0};
        options.interval_seconds = 0.25;
        Notes notes;
        failed = apply_scan_options(m.program, options, notes);
    }

    std::optional<std::string> failed;
    WallClock wall;
};

class ScanAcrossTheChange : public ::testing::TestWithParam<WallClockChange> {};

// `scan --duration 20` with the change 10 s in: the run lasts its 20 s and the scans' times,
// counted from the start on the module's interval, run on without a jump.
TEST_P(ScanAcrossTheChange, ADurationIsItsLengthAndTheScansTimesRunOn) {
    ClockScan s(GetParam());
    ASSERT_FALSE(s.failed) << *s.failed;
    StopOptions stop;
    stop.duration_seconds = 20;
    ASSERT_EQ(scan_command(s.m.program, stop, s.stream_output(), s.messages), status_done);
    EXPECT_TRUE(s.messages.errors.empty()) << s.messages.errors.front();

    double acknowledged = -1, stop_sent = -1;
    for (const WireByte& b : s.m.port.wire()) {
        if (!b.from_host && b.value == 139 && acknowledged < 0) acknowledged = b.time;
        if (b.from_host && b.value == 138 && stop_sent < 0) stop_sent = b.time;
    }
    ASSERT_GT(acknowledged, 0);
    EXPECT_LT(acknowledged, s.wall.change_at);
    EXPECT_GE(stop_sent - acknowledged, 20.0);
    EXPECT_LT(stop_sent - acknowledged, 20.5);

    std::vector<std::vector<std::string>> rows = data_rows(s.rows());
    ASSERT_GT(rows.size(), 70u);
    double interval_ms = s.m.program.scan_interval * 1000;
    for (size_t i = 1; i < rows.size(); ++i) {
        double step =
            static_cast<double>(utc_milliseconds(rows[i][1]) - utc_milliseconds(rows[i - 1][1]));
        EXPECT_NEAR(step, interval_ms, 1.0) << rows[i - 1][1] << " then " << rows[i][1];
    }
}

INSTANTIATE_TEST_SUITE_P(WallClockChanges, ScanAcrossTheChange,
                         ::testing::ValuesIn(wall_clock_changes()), change_name);

}  // namespace
}  // namespace kestovan::testing
