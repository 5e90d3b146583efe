// The output of the commands without a screen as the module sees it: a reader that falls behind
// never holds up the readings, a reader that stays behind ends the run, a signal ends it promptly
// whatever the output does, and the file of -o is not touched before the sign-on.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "headless/command_idle.h"
#include "headless/command_run.h"
#include "headless/read_command.h"
#include "headless/scan_command.h"
#include "scenario/headless_scenario.h"
#include "support/readout_run.h"

namespace kestovan::testing {
namespace {

// A pipe whose reader pauses: while paused it takes nothing, else everything it is given.
struct PipeReader {
    std::string taken;
    bool paused = false;
};

class PausingPipe : public RecordSink {
  public:
    explicit PausingPipe(PipeReader& reader) : reader_(reader) {}
    void write(std::string_view) override { ADD_FAILURE() << "a pipe is never waited on"; }
    size_t write_some(std::string_view bytes) override {
        if (reader_.paused) return 0;
        reader_.taken += bytes;
        return bytes.size();
    }
    // Never polled: virtual time runs the reader's pauses as scheduled actions.
    int writable_handle() const override { return 1000; }
    uint64_t size() const override { return reader_.taken.size(); }
    void cut_to(uint64_t) override { ADD_FAILURE() << "a pipe cannot be cut back"; }
    void close() override {}

  private:
    PipeReader& reader_;
};

// The counts of the data rows of a record, in order.
// The readings a file says were left out unchecked ("# discarded N readings ..."): a run that
// ends early never writes those it could not check.
size_t discarded_in(const std::string& text) {
    size_t discarded = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("# discarded ")) discarded += std::stoul(line.substr(12));
    return discarded;
}

std::vector<std::string> counts_in(const std::string& text, int count_column) {
    std::vector<std::string> counts;
    std::istringstream lines(text);
    bool columns_seen = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (!std::exchange(columns_seen, true)) continue;
        std::istringstream cells(line);
        std::string cell;
        for (int i = 0; i <= count_column; ++i) std::getline(cells, cell, ',');
        counts.push_back(cell);
    }
    return counts;
}

// The counts of the module's conversion replies, in order: the four bytes from the module after
// each request 129 0 129 whose reply came whole.
std::vector<std::string> module_readings(const TestMachine& m) {
    std::vector<std::string> counts;
    for (const ConversionRequest& request : conversion_requests(m))
        if (request.count) counts.push_back(std::to_string(static_cast<long>(*request.count)));
    return counts;
}

bool ends_with_reset(const TestMachine& m) {
    return m.port.host_bytes().back() == 0;
}

// `kestovan read` of channel 2 at 10 Hz into a pipe whose reader can pause.
struct SlowReader : HeadlessMachine {
    SlowReader() {
        ConverterOptions channel_2;
        channel_2.channel = 2;
        apply_converter_options(m.program, channel_2);
        m.clock.set_limit(m.clock.absolute() + 3600);
        output.emplace(std::make_unique<PausingPipe>(reader), true, "");
        idle.emplace(messages, *output);
        m.program.idle_work = &*idle;
    }
    int run(std::optional<std::int64_t> count = std::nullopt) {
        StopOptions stop;
        stop.count = count;
        return read_command(m.program, stop, *output, messages);
    }
    // The reader pauses at `from` (absolute seconds) and takes again at `to`.
    void pause(double from, double to) {
        m.clock.schedule(from, [this] { reader.paused = true; });
        m.clock.schedule(to, [this] { reader.paused = false; });
    }
    void pause_for_good(double from) {
        m.clock.schedule(from, [this] { reader.paused = true; });
    }
    double start = m.clock.absolute();
    PipeReader reader;
    std::optional<CommandIdle> idle;
};

// A reader that pauses for a minute in the middle of the run: the conversions go on at their
// pace meanwhile, the rows wait in memory, and once the reader takes again it gets every one of
// them, in order, each the module's reading.
TEST(HeadlessOutput, AReaderThatFallsBehindHoldsUpNoReading) {
    SlowReader r;
    const double pause_at = r.start + 10, resume_at = pause_at + 60;
    r.pause(pause_at, resume_at);
    int conversions_at_pause = 0, conversions_at_resume = 0;
    size_t taken_at_resume = 0, taken_just_after = 0;
    r.m.clock.schedule(pause_at, [&] { conversions_at_pause = r.m.module.conversions_started(); });
    r.m.clock.schedule(resume_at, [&] {
        conversions_at_resume = r.m.module.conversions_started();
        taken_at_resume = r.reader.taken.size();
    });
    r.m.clock.schedule(resume_at + 0.2, [&] { taken_just_after = r.reader.taken.size(); });
    ASSERT_EQ(r.run(1000), status_done);

    // About ten a second, as if nothing had happened.
    EXPECT_GT(conversions_at_resume - conversions_at_pause, 500);
    EXPECT_GT(taken_just_after, taken_at_resume + 500 * 60) << "written as soon as it takes";
    std::vector<std::string> rows = counts_in(r.reader.taken, 2);
    EXPECT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows, module_readings(r.m));
    EXPECT_EQ(r.m.port.lost_count(), 0);
    EXPECT_TRUE(r.messages.errors.empty());
}

// A streamed scan whose reader pauses for longer than the receive buffer could hold: every scan
// is still taken from the buffer as it comes, and all of them reach the reader afterwards.
TEST(HeadlessOutput, AScanKeepsStreamingWhileItsReaderPauses) {
    HeadlessMachine s;
    ConverterOptions fast;
    fast.rate_hz = 1027.96;
    apply_converter_options(s.m.program, fast);
    ScanOptions options;
    options.type = ScanOptions::Type::normal;
    options.codes = {{0, 0, 15}, {5, 4, 6}};  // 19 readings, 59 bytes a scan
    options.interval_seconds = 0.7;
    Notes notes;
    ASSERT_FALSE(apply_scan_options(s.m.program, options, notes));
    s.m.clock.set_limit(s.m.clock.absolute() + 3600);
    PipeReader reader;
    RowOutput output(std::make_unique<PausingPipe>(reader), true, "");
    s.m.program.idle_work = &output;
    double start = s.m.clock.absolute();
    s.m.clock.schedule(start + 30, [&] { reader.paused = true; });
    s.m.clock.schedule(start + 330, [&] { reader.paused = false; });
    int32_t most_waiting = 0;
    s.m.when(
        [&] {
            most_waiting = std::max(most_waiting, s.m.port.waiting_count());
            return false;
        },
        [] {});
    StopOptions stop;
    stop.count = 600;  // 35,400 bytes, more than the largest receive buffer
    ASSERT_EQ(scan_command(s.m.program, stop, output, s.messages), status_done);
    EXPECT_LT(most_waiting, 3 * 59);
    EXPECT_EQ(s.m.port.lost_count(), 0);
    std::vector<std::string> rows = counts_in(reader.taken, 5);
    EXPECT_EQ(rows.size(), 600u * 19);
    EXPECT_TRUE(s.messages.errors.empty());
}

// A reader that stays behind past the bound ends the run with status 1 and a message naming the
// output; the module is reset. Rows already read are written if the reader takes again within
// the time the end allows (no gap), and otherwise named as not taken.
TEST(HeadlessOutput, AReaderThatStaysBehindPastTheBoundEndsTheRun) {
    for (bool takes_again : {true, false}) {
        SCOPED_TRACE(takes_again ? "the reader takes again at the end" : "the reader never does");
        SlowReader r;
        r.output->set_hold_limit(4000);  // about 45 rows
        r.pause_for_good(r.start + 8);
        // The reader comes back while the run ends.
        if (takes_again)
            r.m.when([&] { return !r.messages.errors.empty(); }, [&] { r.reader.paused = false; });
        EXPECT_EQ(r.run(), status_failure);
        ASSERT_FALSE(r.messages.errors.empty());
        EXPECT_EQ(r.messages.errors[0],
                  "kestovan: standard output: its reader has fallen more than 4000 bytes of rows "
                  "behind");
        EXPECT_TRUE(ends_with_reset(r.m));
        std::vector<std::string> rows = counts_in(r.reader.taken, 2);
        std::vector<std::string> readings = module_readings(r.m);
        ASSERT_LE(rows.size(), readings.size());
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), readings.begin())) << "no gap";
        if (takes_again) {
            EXPECT_GE(rows.size() + discarded_in(r.reader.taken) + 1, readings.size())
                << "every reading read is written, or named as left out unchecked";
            EXPECT_EQ(r.messages.errors.size(), 1u);
        } else {
            EXPECT_LT(rows.size(), readings.size());
            ASSERT_EQ(r.messages.errors.size(), 2u);
            const std::string before =
                "kestovan: standard output: its reader did not take the last ";
            ASSERT_TRUE(r.messages.errors[1].starts_with(before)) << r.messages.errors[1];
            size_t not_taken = std::stoul(r.messages.errors[1].substr(before.size()));
            // The rows held, and the lines that name the readings left out unchecked and the end.
            EXPECT_GT(not_taken, 0u);
            EXPECT_LE(not_taken, readings.size() - rows.size() + 2);
            EXPECT_EQ(r.reader.taken.back(), '\n');
        }
    }
}

// A signal ends the run promptly however long the reader stays away: the cancel and the reset
// go to the module, the output gets about 2 s, then the status. A second and a third signal
// during that stop change nothing of it for the rows: those the reader takes meanwhile are
// written.
TEST(HeadlessOutput, ASignalEndsTheRunPromptlyWhateverTheOutputDoes) {
    struct Case {
        const char* name;
        int signals;
        double reader_back_after;  // seconds after the first signal; 0: never
    };
    for (const Case& c : {Case{"one signal, the reader never back", 1, 0},
                          Case{"three signals, the reader back a second later", 3, 1}}) {
        SCOPED_TRACE(c.name);
        SlowReader r;
        r.pause_for_good(r.start + 8);
        double signalled = r.start + 20;
        for (int i = 0; i < c.signals; ++i) r.m.terminal.terminate_at(signalled + 0.01 * i, 143);
        if (c.reader_back_after > 0)
            r.m.clock.schedule(signalled + c.reader_back_after, [&] { r.reader.paused = false; });
        EXPECT_EQ(r.run(), 143);
        EXPECT_LT(r.m.clock.absolute() - signalled, 3.5) << "ended promptly";
        std::vector<std::string> rows = counts_in(r.reader.taken, 2);
        std::vector<std::string> readings = module_readings(r.m);
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), readings.begin()));
        if (c.signals == 1) {
            EXPECT_TRUE(ends_with_reset(r.m));
            ASSERT_EQ(r.messages.errors.size(), 1u);
            EXPECT_NE(r.messages.errors[0].find("its reader did not take the last"),
                      std::string::npos);
        } else {
            // The reply to the request the signal withdrew may have come whole: it was drained.
            EXPECT_GE(rows.size() + discarded_in(r.reader.taken) + 1, readings.size())
                << "every reading read is written, or named as left out unchecked";
            EXPECT_TRUE(r.messages.errors.empty());
        }
    }
}

// A run that has its readings waits for a reader that is behind, as long as it takes; a signal
// ends that wait like any other.
TEST(HeadlessOutput, AFinishedRunWaitsForItsReaderUntilASignal) {
    for (bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "a signal while it waits" : "the reader takes again");
        SlowReader r;
        r.pause_for_good(r.start);
        double back = r.start + 600;
        if (signal)
            r.m.terminal.terminate_at(back, 128 + 1);
        else
            r.m.clock.schedule(back, [&] { r.reader.paused = false; });
        EXPECT_EQ(r.run(20), signal ? 128 + 1 : status_done);
        EXPECT_GE(r.m.clock.absolute(), back);
        EXPECT_LT(r.m.clock.absolute(), back + 3);
        EXPECT_TRUE(ends_with_reset(r.m));
        EXPECT_EQ(counts_in(r.reader.taken, 2).size(), signal ? 0u : 20u);
    }
}

// SIGUSR1 asks for one progress line; the run goes on.
TEST(HeadlessOutput, AProgressLineOnRequestAndTheRunGoesOn) {
    SlowReader r;
    r.m.when([&] { return r.m.module.conversions_started() >= 12; },
             [&] { r.messages.ask_for_progress(); });
    EXPECT_EQ(r.run(30), status_done);
    ASSERT_EQ(r.messages.lines_asked_for.size(), 1u);
    EXPECT_EQ(r.messages.lines_asked_for[0].rfind("11 readings, ", 0), 0u)
        << r.messages.lines_asked_for[0];
    EXPECT_EQ(counts_in(r.reader.taken, 2).size(), 30u);
}

// A file named with -o is opened only once the module has signed on: a failed sign-on leaves it
// as it was.
TEST(HeadlessOutput, TheFileIsOpenedOnlyAfterTheSignOn) {
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "a silent module" : "a module that answers");
        SlowReader r;
        r.m.module.faults().silent = silent;
        bool opened = false;
        PipeReader reader;
        RowOutput file(
            [&] {
                opened = true;
                EXPECT_NE(r.m.program.device_version, 0) << "opened after the sign-on";
                return std::make_unique<PausingPipe>(reader);
            },
            "out.csv", false, "");
        r.m.program.idle_work = &file;
        StopOptions two;
        two.count = 2;
        EXPECT_EQ(read_command(r.m.program, two, file, r.messages),
                  silent ? status_failure : status_done);
        EXPECT_EQ(opened, !silent);
    }
}

}  // namespace
}  // namespace kestovan::testing
