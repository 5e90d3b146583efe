// `kestovan read` on the test machine: the bytes it puts on the wire, the rows it writes, and
// every way a run ends.

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

#include "headless/command_run.h"
#include "headless/read_command.h"
#include "scenario/headless_scenario.h"
#include "support/readout_run.h"

namespace kestovan::testing {
namespace {

// The data rows of a record file: every line that is not the header block or the column names.
std::vector<std::vector<std::string>> data_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    bool columns_seen = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (!columns_seen) {
            columns_seen = true;
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string field; std::getline(cells, field, ',');) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

constexpr int count_column = 2;

// The readings of a run as the module answered them, in order.
std::vector<double> module_counts(const TestMachine& m) {
    std::vector<double> counts;
    const std::vector<WireByte>& wire = m.port.wire();
    for (size_t i = 0; i + 2 < wire.size(); ++i) {
        if (!wire[i].from_host || wire[i].value != 129) continue;
        std::vector<int> reply;
        for (size_t j = i + 1; j < wire.size() && reply.size() < 4; ++j)
            if (!wire[j].from_host) reply.push_back(wire[j].value);
        if (reply.size() == 4 && reply[0] == 129)
            counts.push_back(reply[1] + reply[2] * 256.0 + reply[3] * 65536.0);
        i += 2;
    }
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
// first sign-on: a command leaves the outputs as the module holds them. The command then resets
// the module as Esc does. Each row holds the count the module sent.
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
    ASSERT_FALSE(command.empty());
    EXPECT_EQ(command.back(), 0) << "the master reset ends the run";
    command.pop_back();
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
    EXPECT_TRUE(r.messages.errors.empty());
}

// A signal while a conversion is awaited withdraws it (the cancel byte 133, as a key does), then
// the master reset; the rows so far stay whole and the status is 128 + the signal.
TEST(HeadlessRead, ASignalCancelsThePendingConversionAndResetsTheModule) {
    Read r;
    r.m.when([&] { return r.m.module.conversions_started() >= 3; },
             [&] { r.m.terminal.terminate_at(r.m.clock.absolute(), 128 + 15); });
    EXPECT_EQ(r.run({}), 128 + 15);
    std::vector<int> bytes = r.m.port.host_bytes();
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(std::vector<int>(bytes.end() - 5, bytes.end()),
              (std::vector<int>{129, 0, 129, 133, 0}));
    EXPECT_EQ(data_rows(r.rows()).size(), 2u);
    EXPECT_EQ(r.rows().back(), '\n');
    EXPECT_TRUE(r.messages.errors.empty());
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
    bool rows;            // readings were written before it
};

// Each failure ends the run with the error report on standard error and status 1; rows written
// before it stay, whole.
TEST(HeadlessRead, AFailureEndsTheRunWithItsReportAndStatusOne) {
    const Failure failures[] = {
        {"silent module", [](TestMachine& m) { m.module.faults().silent = true; },
         "kestovan: error    can't sign on", false},
        {"wrong token", [](TestMachine& m) { m.module.faults().wrong_token = true; },
         "kestovan: error   version command failure", false},
        {"module gone",
         [](TestMachine& m) {
             m.when([&m] { return m.module.conversions_started() >= 3; },
                    [&m] { m.port.disconnect(); });
         },
         "kestovan: error    Serial port failure: COM1: (simulated): the device hung up", true},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        Read r;
        f.fault(r.m);
        EXPECT_EQ(r.run({}), status_failure);
        ASSERT_FALSE(r.messages.errors.empty());
        EXPECT_EQ(r.messages.errors.front(), f.message);
        EXPECT_NE(r.messages.errors.back().find("The last byte was"), std::string::npos);
        EXPECT_EQ(!data_rows(r.rows()).empty(), f.rows);
        if (!r.rows().empty()) {
            EXPECT_EQ(r.rows().back(), '\n');
        }
    }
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

// `kestovan read | head -3`: the run stops as a signal stops it, quietly, with 141.
TEST(HeadlessRead, AReaderThatGoesAwayEndsTheRunQuietly) {
    Read r;
    RowOutput pipe(std::make_unique<ClosingPipe>(), true, "");
    r.m.program.idle_work = &pipe;
    EXPECT_EQ(read_command(r.m.program, {}, pipe, r.messages), status_reader_gone);
    EXPECT_TRUE(r.messages.errors.empty());
    EXPECT_EQ(r.m.port.host_bytes().back(), 0) << "the module is reset";
    EXPECT_EQ(r.m.module.conversions_started(), 3);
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

// --duration: readings are taken until the time is up (counted from live operation, the
// calibration included), then the module is reset.
TEST(HeadlessRead, ADurationEndsTheRunOnTime) {
    Read r;
    StopOptions two_seconds;
    two_seconds.duration_seconds = 2;
    ASSERT_EQ(r.run(two_seconds), status_done);
    const std::vector<WireByte>& wire = r.m.port.wire();
    double started = 0, last_request = 0;
    for (const WireByte& b : wire) {
        if (b.from_host && b.value == 134) started = b.time;  // the version request
        if (b.from_host && b.value == 129) last_request = b.time;
    }
    EXPECT_LT(last_request - started, 2.0);
    EXPECT_GT(wire.back().time - started, 2.0);
    EXPECT_GE(data_rows(r.rows()).size(), 5u);
    ASSERT_FALSE(r.messages.progress_lines.empty());
    EXPECT_NE(r.messages.progress_lines.back().find(" readings, "), std::string::npos);
    EXPECT_NE(r.messages.progress_lines.back().find(" left"), std::string::npos);
}

// With --record DIR --split hour a new file begins at the hour; every row is in one file only.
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
    EXPECT_EQ(r.store.files().begin()->first.substr(0, 20), "readout-20261212-125");
    EXPECT_EQ(r.store.files().rbegin()->first.substr(0, 22), "readout-20261212-13000");
    EXPECT_EQ(total, module_counts(r.m).size());
}

}  // namespace
}  // namespace kestovan::testing
