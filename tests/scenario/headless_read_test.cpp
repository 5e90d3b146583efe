// `kestovan read` on the test machine: the bytes it puts on the wire, the rows it writes, and
// every way a run ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "headless/command_run.h"
#include "headless/read_command.h"
#include "scenario/headless_scenario.h"
#include "support/readout_run.h"
#include "support/record_files.h"

namespace kestovan::testing {
namespace {

// The comment lines of a record file after its header block: what the command noted of its rows.
std::vector<std::string> notes(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    bool columns_seen = false;
    for (std::string line; std::getline(lines, line);) {
        if (!columns_seen) {
            columns_seen = line.rfind("time,", 0) == 0;
            continue;
        }
        if (line.rfind('#', 0) == 0) found.push_back(line);
    }
    return found;
}

bool starts_with(const std::string& text, const std::string& head) {
    return text.rfind(head, 0) == 0;
}
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

constexpr int count_column = 2;

// The readings of a run as the module answered them, in order.
std::vector<double> module_counts(const TestMachine& m) {
    std::vector<double> counts;
    for (const ConversionRequest& request : conversion_requests(m))
        if (request.count) counts.push_back(*request.count);
    return counts;
}

struct Read : HeadlessMachine {
    Read() {
        ConverterOptions channel_2;
        channel_2.channel = 2;
        apply_converter_options(m.program, channel_2);
        m.clock.set_limit(m.clock.absolute() + 600);
    }
    int run(StopOptions stop, bool at_once = false) {
        return read_command(m.program, stop, stream_output(at_once), messages);
    }
    static StopOptions count(int n) {
        StopOptions stop;
        stop.count = n;
        return stop;
    }
};

// The live readout entered from the serial menu and `kestovan read` with the same settings send
// the module the same bytes, conversion for conversion, but for the DAC set-up of the program's
// first sign-on: a command leaves the outputs as the module holds them. The command then asks
// for the module's checksum and resets the module as Esc does. Each row holds the count the
// module sent, and the file ends with how the run ended.
TEST(HeadlessRead, PutsTheLiveReadoutsBytesOnTheWireAndWritesTheModulesReadings) {
    constexpr int readings = 5;
    Readout live;
    live.run_until_conversion(readings + 1);
    std::vector<int> screen = live.m.port.host_bytes();
    // The DAC set-up: three counters, each five frames, the first of them the period counter's
    // control-word select followed by its control word 52.
    std::vector<int> period_word{7, 52, 59};
    auto setup = std::search(screen.begin(), screen.end(), period_word.begin(), period_word.end());
    ASSERT_NE(setup, screen.end());
    screen.erase(setup - 3, setup - 3 + 3 * 5 * 3);

    Read r;
    ASSERT_EQ(r.run(Read::count(readings)), status_done);
    std::vector<int> command = r.m.port.host_bytes();
    ASSERT_GE(command.size(), 4u);
    EXPECT_EQ(std::vector<int>(command.end() - 4, command.end()),
              (std::vector<int>{135, 1, 136, 0}))
        << "the checksum, then the master reset";
    command.resize(command.size() - 4);
    ASSERT_LT(command.size(), screen.size());
    EXPECT_EQ(command, std::vector<int>(screen.begin(), screen.begin() + command.size()));
    EXPECT_EQ(
        std::vector<int>(screen.begin() + command.size(), screen.begin() + command.size() + 3),
        (std::vector<int>{129, 0, 129}))
        << "the readout's next bytes are its request after the last one the command made";

    std::vector<double> counts = module_counts(r.m);
    auto rows = data_rows(r.rows());
    ASSERT_EQ(rows.size(), counts.size());
    ASSERT_EQ(rows.size(), static_cast<size_t>(readings));
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 12u);
        EXPECT_EQ(std::stod(rows[i][count_column]), counts[i]);
        EXPECT_EQ(rows[i][1], "2");
    }
    EXPECT_EQ(r.rows().find("# KESTOVAN "), 0u);
    std::vector<std::string> end = notes(r.rows());
    ASSERT_EQ(end.size(), 1u);
    EXPECT_TRUE(starts_with(end[0], "# end 2026-12-12T12:")) << end[0];
    EXPECT_TRUE(contains(end[0], ": count reached; 5 readings; link checksum ok")) << end[0];
    EXPECT_TRUE(r.messages.errors.empty());
}

// A signal while a conversion is awaited withdraws it (the cancel byte 133, as a key does), the
// module's checksum covers what was read, then the master reset; the rows so far are written,
// whole, and the status is 128 + the signal.
TEST(HeadlessRead, ASignalCancelsThePendingConversionChecksAndResetsTheModule) {
    Read r;
    r.m.when([&] { return r.m.module.conversions_started() >= 3; },
             [&] { r.m.terminal.terminate_at(r.m.clock.absolute(), 128 + 15); });
    EXPECT_EQ(r.run({}), 128 + 15);
    std::vector<int> bytes = r.m.port.host_bytes();
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::vector<int>(bytes.end() - 8, bytes.end()),
              (std::vector<int>{129, 0, 129, 133, 135, 1, 136, 0}));
    EXPECT_EQ(data_rows(r.rows()).size(), 2u);
    EXPECT_EQ(r.rows().back(), '\n');
    std::vector<std::string> end = notes(r.rows());
    ASSERT_EQ(end.size(), 1u);
    EXPECT_TRUE(contains(end[0], ": signal 15 (SIGTERM); 2 readings; link checksum ok")) << end[0];
    EXPECT_TRUE(r.messages.errors.empty());
}

// A signal that comes as the last byte of a reply arrives: the reading is whole, so it is taken
// and written rather than cancelled.
TEST(HeadlessRead, AReadingWhoseBytesHadAllArrivedWhenTheSignalCameIsWritten) {
    // The moment the third reply is complete, from a run that stops there by itself.
    double third_reply_in = 0;
    {
        Read first;
        ASSERT_EQ(first.run(Read::count(3)), status_done);
        int replies = 0;
        const std::vector<WireByte>& wire = first.m.port.wire();
        for (size_t i = 0; i < wire.size() && replies < 3; ++i)
            if (!wire[i].from_host && wire[i].value == 129 && ++replies == 3)
                third_reply_in = wire[i + 3].time;
    }
    Read r;
    r.m.terminal.terminate_at(third_reply_in, 128 + 2);
    EXPECT_EQ(r.run({}), 128 + 2);
    std::vector<int> bytes = r.m.port.host_bytes();
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 133), 0) << "nothing to cancel";
    EXPECT_EQ(std::vector<int>(bytes.end() - 4, bytes.end()), (std::vector<int>{135, 1, 136, 0}));
    EXPECT_EQ(data_rows(r.rows()).size(), 3u);
    EXPECT_EQ(module_counts(r.m).size(), 3u);
}

// A signal during the sign-on, wherever it stood, still leaves the module reset: at 300 baud in its
// start state, its last answer the 3 of the master reset. Once the module has answered the probe
// it may be taking the rate index, echoing at the new rate or taking the mode registers, where
// the reset byte would be taken for something else.
TEST(HeadlessRead, ASignalDuringTheSignOnStillLeavesTheModuleReset) {
    struct Moment {
        const char* name;
        bool (*reached)(const TestMachine&);
    };
    const Moment moments[] = {
        {"while probing", [](const TestMachine& m) { return !m.port.host_bytes().empty(); }},
        {"after the rate request",
         [](const TestMachine& m) {
             std::vector<int> b = m.port.host_bytes();
             return !b.empty() && b.back() == 136;
         }},
        {"awaiting the rate echo",
         [](const TestMachine& m) {
             std::vector<int> b = m.port.host_bytes();
             return b.size() >= 2 && b[b.size() - 2] == 136;
         }},
        {"in the echo phase at the new rate",
         [](const TestMachine& m) { return m.port.baud() == 9600; }},
        {"awaiting the mode registers",
         [](const TestMachine& m) {
             return m.module.state().phase == sim::Phase::operating && m.port.baud() == 9600;
         }},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        Read r;
        r.m.when([&] { return moment.reached(r.m); },
                 [&] { r.m.terminal.terminate_at(r.m.clock.absolute(), 128 + 15); });
        EXPECT_EQ(r.run({}), 128 + 15);
        EXPECT_TRUE(r.messages.errors.empty()) << r.messages.errors.front();
        EXPECT_TRUE(r.messages.notes.empty()) << r.messages.notes.front();
        EXPECT_EQ(r.m.module.state().phase, sim::Phase::start);
        EXPECT_EQ(r.m.module.baud(), 300);
        ASSERT_FALSE(r.m.port.module_bytes().empty());
        EXPECT_EQ(r.m.port.module_bytes().back(), 3);
        EXPECT_EQ(r.m.module.conversions_started(), 0);
    }
}

// A second signal during that stop leaves at once: no reset, and the file still whole.
TEST(HeadlessRead, ASecondSignalCutsTheStopShort) {
    Read r;
    r.m.when([&] { return r.m.module.conversions_started() >= 2; },
             [&] {
                 double now = r.m.clock.absolute();
                 r.m.terminal.terminate_at(now, 130);
                 // The cancel waits a tenth of a second for its answer: the second comes then.
                 r.m.terminal.terminate_at(now + 0.01, 130);
             });
    EXPECT_EQ(r.run({}), 130);
    std::vector<int> bytes = r.m.port.host_bytes();
    EXPECT_EQ(bytes.back(), 133) << "nothing after the cancel byte";
    EXPECT_EQ(r.rows().back(), '\n');
}

struct Failure {
    const char* name;
    void (*fault)(TestMachine&);
    const char* message;  // the report's first line on standard error
    bool readings;        // readings were taken before it
    bool last_byte;       // a byte came from the module, and the report names the last one
};

// Each failure ends the run with the error report on standard error and status 1. Readings taken
// since the last check are not written as data: a comment line says how many and when, and the
// last line how the run ended.
TEST(HeadlessRead, AFailureEndsTheRunWithItsReportAndStatusOne) {
    const Failure failures[] = {
        {"silent module", [](TestMachine& m) { m.module.faults().silent = true; },
         "kestovan: error    can't sign on to /dev/ttyS0 at 9600 baud", false, false},
        {"wrong token", [](TestMachine& m) { m.module.faults().wrong_token = true; },
         "kestovan: error   version command failure", false, true},
        {"module gone",
         [](TestMachine& m) {
             m.when([&m] { return m.module.conversions_started() >= 3; },
                    [&m] { m.port.disconnect(); });
         },
         "kestovan: error    Serial port failure: COM1: (simulated): the device hung up", true,
         true},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        Read r;
        f.fault(r.m);
        EXPECT_EQ(r.run({}), status_failure);
        ASSERT_FALSE(r.messages.errors.empty());
        EXPECT_EQ(r.messages.errors.front(), f.message);
        EXPECT_EQ(r.messages.errors.back().starts_with("kestovan: The last byte was "), f.last_byte)
            << r.messages.errors.back();
        EXPECT_TRUE(data_rows(r.rows()).empty());
        if (r.rows().empty()) continue;
        EXPECT_EQ(r.rows().back(), '\n');
        std::vector<std::string> lines = notes(r.rows());
        ASSERT_EQ(lines.size(), f.readings ? 2u : 1u);
        if (f.readings) {
            EXPECT_TRUE(starts_with(lines[0], "# discarded 2 readings taken from ")) << lines[0];
            EXPECT_TRUE(contains(lines[0], ": not checked, error: Serial port failure"))
                << lines[0];
        }
        EXPECT_TRUE(contains(lines.back(),
                             ": error: Serial port failure: COM1: (simulated): the "
                             "device hung up; 0 readings; link checksum not checked"))
            << lines.back();
    }
}

// One garbled byte on the line: the reading it spoiled, and every reading since the last check
// that passed, never reach the file as data. The run ends with status 1 and the report; the file
// says how many readings were discarded and from when to when, then how the run ended.
TEST(HeadlessRead, AGarbledByteOnTheLineWritesNothingWrong) {
    Read r;
    constexpr int garbled = 400;  // in the second stretch of checks (about 330 readings each)
    r.m.module.faults().garbled_reading = garbled;
    EXPECT_EQ(r.run({}), status_failure);

    std::vector<double> received = module_counts(r.m);
    ASSERT_GT(received.size(), static_cast<size_t>(garbled));
    auto rows = data_rows(r.rows());
    ASSERT_FALSE(rows.empty());
    ASSERT_LT(rows.size(), static_cast<size_t>(garbled));
    for (size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(std::stod(rows[i][count_column]), received[i]) << "row " << i;

    std::vector<std::string> lines = notes(r.rows());
    ASSERT_EQ(lines.size(), 2u);
    size_t discarded = received.size() - rows.size();
    EXPECT_TRUE(starts_with(lines[0], "# discarded " + std::to_string(discarded) +
                                          " readings taken from 2026-12-12T12:"))
        << lines[0];
    EXPECT_TRUE(contains(lines[0], ": the link checksum failed (module ")) << lines[0];
    EXPECT_TRUE(contains(lines[1], ": error: Checksum error; " + std::to_string(rows.size()) +
                                       " readings; link checksum FAILED"))
        << lines[1];

    ASSERT_GE(r.messages.errors.size(), 2u);
    EXPECT_TRUE(starts_with(r.messages.errors[0], "kestovan: discarded ")) << r.messages.errors[0];
    EXPECT_EQ(r.messages.errors[1], "kestovan: error    Checksum error");
    EXPECT_EQ(r.m.port.host_bytes().back(), 0) << "the module is reset";
}

// The checks come at least every two seconds: rows reach the output at most about two seconds
// after their reading, and a check never waits longer than that after the one before it.
TEST(HeadlessRead, TheModulesChecksumIsAskedAtLeastEveryTwoSeconds) {
    Read r;
    ConverterOptions fast;
    fast.rate_hz = 1027.96;
    apply_converter_options(r.m.program, fast);
    StopOptions ten_seconds;
    ten_seconds.duration_seconds = 10;
    ASSERT_EQ(r.run(ten_seconds), status_done);
    std::vector<double> checks;
    const std::vector<WireByte>& wire = r.m.port.wire();
    double first_request = -1;
    for (size_t i = 0; i + 2 < wire.size(); ++i) {
        if (!wire[i].from_host) continue;
        if (first_request < 0 && wire[i].value == 129) first_request = wire[i].time;
        if (wire[i].value == 135 && wire[i + 1].value == 1 && wire[i + 2].value == 136)
            checks.push_back(wire[i].time);
    }
    ASSERT_GE(checks.size(), 6u);
    double previous = first_request;
    for (size_t i = 0; i < checks.size(); ++i) {
        EXPECT_LE(checks[i] - previous, 2.0);
        // The last check is the one at the end of the run.
        if (i + 1 < checks.size()) {
            EXPECT_GE(checks[i] - previous, 1.95) << "no more than needed";
        }
        previous = checks[i];
    }
    EXPECT_GE(data_rows(r.rows()).size(), 1000u);
}

// Standard output whose reader goes away after two rows.
class ClosingPipe : public RecordSink {
  public:
    void write(std::string_view bytes) override {
        if (++writes_ > 3) throw RecordError("standard output: Broken pipe", EPIPE);
        size_ += bytes.size();
    }
    uint64_t size() const override { return size_; }
    void cut_to(uint64_t) override { throw RecordError("standard output: Illegal seek", ESPIPE); }
    void close() override {}

  private:
    int writes_ = 0;  // the head, then a row a write
    uint64_t size_ = 0;
};

// `kestovan read | head -3`: the run stops as a signal stops it, quietly, with 141: no request
// after the check whose rows the reader did not take.
TEST(HeadlessRead, AReaderThatGoesAwayEndsTheRunQuietly) {
    Read r;
    RowOutput pipe(std::make_unique<ClosingPipe>(), true, "");
    r.m.program.idle_work = &pipe;
    EXPECT_EQ(read_command(r.m.program, {}, pipe, r.messages), status_reader_gone);
    EXPECT_TRUE(r.messages.errors.empty());
    std::vector<int> bytes = r.m.port.host_bytes();
    EXPECT_EQ(std::vector<int>(bytes.end() - 4, bytes.end()), (std::vector<int>{135, 1, 136, 0}))
        << "the first check, whose rows could not be written, then the master reset";
}

// A full disk: the file keeps its whole rows, the reason goes to standard error, status 1.
TEST(HeadlessRead, AFullDiskEndsTheRunWithTheFileAtItsLastWholeRow) {
    Read r;
    r.store.fill_after(3000);
    EXPECT_EQ(r.run({}, true), status_failure);
    ASSERT_EQ(r.messages.errors.size(), 1u);
    EXPECT_EQ(r.messages.errors[0], "kestovan: out.csv: No space left on device");
    EXPECT_EQ(r.rows().back(), '\n');
    for (const auto& row : data_rows(r.rows())) EXPECT_EQ(row.size(), 12u);
    EXPECT_EQ(r.m.port.host_bytes().back(), 0);
}

// --duration counts from the first reading request, after the sign-on and its calibrations:
// requests are made until the time is up, then the module's checksum and the reset.
TEST(HeadlessRead, ADurationEndsTheRunOnTime) {
    Read r;
    StopOptions two_seconds;
    two_seconds.duration_seconds = 2;
    ASSERT_EQ(r.run(two_seconds), status_done);
    const std::vector<WireByte>& wire = r.m.port.wire();
    double first_request = -1, last_request = 0;
    for (const WireByte& b : wire) {
        if (!b.from_host || b.value != 129) continue;
        if (first_request < 0) first_request = b.time;
        last_request = b.time;
    }
    EXPECT_LT(last_request - first_request, 2.0);
    EXPECT_GT(last_request - first_request, 1.8);
    EXPECT_GT(wire.back().time - first_request, 2.0);
    EXPECT_GE(data_rows(r.rows()).size(), 18u);
    EXPECT_TRUE(contains(notes(r.rows()).back(), ": time up; ")) << notes(r.rows()).back();
    ASSERT_FALSE(r.messages.progress_lines.empty());
    EXPECT_NE(r.messages.progress_lines.back().find(" readings, "), std::string::npos);
    EXPECT_NE(r.messages.progress_lines.back().find(" left"), std::string::npos);
}

// With conversions of 6.4 s (averaging 64 at 10 Hz), a conversion under way at the deadline is
// cancelled as a signal cancels it: `--duration 5` ends within a second of its deadline.
TEST(HeadlessRead, TheDeadlineCancelsAConversionUnderWay) {
    Read r;
    ConverterOptions slow;
    slow.rate_hz = 10;
    slow.averaging = 64;
    apply_converter_options(r.m.program, slow);
    StopOptions five_seconds;
    five_seconds.duration_seconds = 5;
    ASSERT_EQ(r.run(five_seconds), status_done);
    const std::vector<WireByte>& wire = r.m.port.wire();
    auto first_request = std::find_if(
        wire.begin(), wire.end(), [](const WireByte& b) { return b.from_host && b.value == 129; });
    ASSERT_NE(first_request, wire.end());
    auto cancel = std::find_if(first_request, wire.end(),
                               [](const WireByte& b) { return b.from_host && b.value == 133; });
    ASSERT_NE(cancel, wire.end());
    EXPECT_NEAR(cancel->time - first_request->time, 5.0, 0.01);
    EXPECT_LT(wire.back().time - first_request->time, 6.0);
    EXPECT_EQ(r.m.port.host_bytes().back(), 0);
    EXPECT_TRUE(data_rows(r.rows()).empty());
    EXPECT_TRUE(contains(notes(r.rows()).back(), ": time up; 0 readings; link checksum ok"))
        << notes(r.rows()).back();
}

// With --record DIR --split hour a new file begins at the hour; every row is in one file only,
// and each file ends with the line that says how it ended.
TEST(HeadlessRead, SplitFilesShareTheRowsAtTheHour) {
    Read r;
    r.m.clock.set(13 * 3600 - 3);  // three seconds before one o'clock
    r.m.clock.set_limit(13 * 3600 + 600);
    RowOutput files(r.store, "readout", OutputOptions::Split::hour);
    r.m.program.idle_work = &files;
    StopOptions stop;
    stop.duration_seconds = 6;
    ASSERT_EQ(read_command(r.m.program, stop, files, r.messages), status_done);
    ASSERT_EQ(r.store.files().size(), 2u);
    size_t total = 0;
    std::string last_time;
    for (const auto& [name, file] : r.store.files()) {
        EXPECT_EQ(file.content.find("# KESTOVAN "), 0u) << name;
        EXPECT_TRUE(file.closed) << name;
        for (const auto& row : data_rows(file.content)) {
            EXPECT_GT(row[0], last_time) << "rows in time order, none twice";
            last_time = row[0];
            ++total;
        }
    }
    std::string closing = notes(r.store.files().begin()->second.content).back();
    EXPECT_TRUE(contains(closing, ": continued in the next file; ")) << closing;
    EXPECT_TRUE(contains(closing, " readings; link checksum ok")) << closing;
    std::string last = notes(r.store.files().rbegin()->second.content).back();
    EXPECT_TRUE(contains(last, ": time up; ")) << last;
    EXPECT_EQ(r.store.files().begin()->first.substr(0, 20), "readout-20261212-125");
    EXPECT_EQ(r.store.files().rbegin()->first.substr(0, 22), "readout-20261212-13000");
    EXPECT_EQ(total, module_counts(r.m).size());
}

}  // namespace
}  // namespace kestovan::testing
