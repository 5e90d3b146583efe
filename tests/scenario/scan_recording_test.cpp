// Recording scans: the whole program's scan run and data pages on virtual time with the module
// model, the files written into a real directory and read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "console/number_format.h"
#include "converter/conversion.h"
#include "record/directory_store.h"
#include "record/recorder.h"
#include "scan_scenario.h"
#include "support/record_files.h"
#include "support/xml_check.h"

namespace kestovan::testing {
namespace {

namespace fs = std::filesystem;
using Ints = std::vector<int>;

// The progress line with `n` scans done, in the program's own masked format; the operator waits
// for it before pressing a key.
std::string scans_completed(float n) {
    return masked_number("Scans completed            #########.##", n);
}
// The page footer, with the page number padded so "SCAN" and the number fill eleven columns: page
// 1 of 4 gives "SCAN" + six spaces + "1  of 4 ".
std::string footer(int n, int of) {
    return "SCAN" + std::string(6 - std::to_string(n).size() + 1, ' ') + std::to_string(n) +
           "  of " + std::to_string(of) + " ";
}

// A scan run from the scan screen after the readout's sign-on, recorded or not.
struct ScanRun {
    // The recorder is attached before the sign-on so it sees the whole run; with `recording` false
    // no directory or recorder exists and the program runs as it would unrecorded.
    ScanRun(bool recording, int type, double interval, std::array<int16_t, 6> codes) {
        m.load_first_start_settings();
        if (recording) {
            fs::create_directories(directory);
            recorder.emplace(store);
            attach_recorder(m.program, *recorder);
        }
        EXPECT_EQ(m.perform([](Program& p) { sign_on(p); }), TestMachine::Ended::returned);
        // Ten minutes of virtual time past the sign-on bound the run.
        m.clock.set_limit(m.clock.absolute() + 600);
        Program& p = m.program;
        p.scan_type = static_cast<int16_t>(type);
        p.scan_interval = interval;
        p.channel_codes = codes;
        p.scan_points_total = 0;
        for (int i = 0; i < 6; ++i) {
            // A channel's points are its code's low hex digit minus its high one plus one: 0x24
            // gives 4 − 2 + 1 = 3 readings and 0x77 gives 1, four in all for the first test.
            p.channel_points[i] = static_cast<int16_t>(codes[i] % 16 - codes[i] / 16 + 1);
            p.scan_points_total = static_cast<int16_t>(p.scan_points_total + p.channel_points[i]);
        }
    }
    // Removes the directory in unrecorded runs too; remove_all on a path that does not exist
    // removes nothing.
    ~ScanRun() { fs::remove_all(directory); }

    TestMachine::Ended start() { return m.perform(start_scan); }
    // The module's bytes after its acknowledgement `ack`, and when the acknowledgement came.
    Ints stream_after_ack(int ack) const {
        Ints all = m.port.module_bytes();
        auto it = std::find(all.rbegin(), all.rend(), ack);
        return {it.base(), all.end()};
    }
    // The time of the last byte from the module with that value, or −1 if the module never sent
    // it.
    double ack_time(int ack) const {
        const std::vector<WireByte>& wire = m.port.wire();
        for (auto it = wire.rbegin(); it != wire.rend(); ++it)
            if (!it->from_host && it->value == ack) return it->time;
        return -1;
    }
    // Three bytes, lowest first: bytes 1, 2, 3 give 1 + 2 × 256 + 3 × 65536 = 197121.
    double count_at(const Ints& stream, size_t at) const {
        return stream.at(at) + stream.at(at + 1) * 256.0 + stream.at(at + 2) * 65536.0;
    }
    // Converts with a copy of the program's own state and conversion, so the expected volts carry
    // the same float rounding as the written ones.
    float volts_of(double count) const {
        ProgramState s = m.program;
        s.reading_count = count;
        count_to_volts(s);
        return s.reading_volts;
    }
    // Exactly one scan-*.csv must be there; an empty CsvFile stands in when there is none, so the
    // checks that follow fail rather than crash.
    CsvFile csv() const {
        std::vector<std::string> names = files_in(directory, "scan-", ".csv");
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? CsvFile{} : parse_csv(file_text(directory / names[0]));
    }
    // Every row is a reading of the first `scans` scans of the stream after `ack`, in order, with
    // the scan's number and the reading's count.
    void expect_every_reading(const CsvFile& file, int ack, int scans, size_t readings_per_scan,
                              size_t bytes_per_scan) const {
        Ints stream = stream_after_ack(ack);
        ASSERT_EQ(file.rows.size(), static_cast<size_t>(scans) * readings_per_scan);
        for (size_t i = 0; i < file.rows.size(); ++i) {
            size_t scan = i / readings_per_scan, k = i % readings_per_scan;
            EXPECT_EQ(file.rows[i][0], std::to_string(scan + 1)) << i;
            EXPECT_EQ(std::stod(file.rows[i][5]),
                      count_at(stream, scan * bytes_per_scan + 1 + 3 * k))
                << i;
        }
    }
    XmlSummary svg() const {
        std::vector<std::string> names = files_in(directory, "scan-", ".svg");
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? XmlSummary{"no file", "", {}}
                             : check_xml(file_text(directory / names[0]));
    }

    TestMachine m;
    Operator op{m};
    // The process id keeps test processes that run at once out of each other's directories.
    fs::path directory =
        fs::temp_directory_path() / ("kestovan-scan-records-" + std::to_string(getpid()));
    DirectoryStore store{directory};
    std::optional<Recorder> recorder;
};

// Seconds since midnight of an ISO 8601 time of the test day.
double seconds_of(const std::string& iso) {
    return std::stoi(iso.substr(11, 2)) * 3600.0 + std::stoi(iso.substr(14, 2)) * 60.0 +
           std::stod(iso.substr(17, 6));
}

const std::vector<std::string> scan_columns = {"scan",         "time",  "scan_type", "channel",
                                               "control_code", "count", "volts"};

TEST(ScanRecording, FourNormalScansGiveEveryReadingWithItsChannelAndControlCode) {
    const std::array<int16_t, 6> codes = {0x24, skipped, skipped, 0x77, skipped, skipped};
    ScanRun run(true, 1, 2.0, codes);
    run.op.when(scans_completed(4), " ");
    for (int n = 1; n <= 4; ++n) run.op.when(footer(n, 4), " ");
    ASSERT_EQ(run.start(), TestMachine::Ended::returned);
    EXPECT_EQ(run.m.at(25, 57, 12), "Checksum ok ");

    CsvFile file = run.csv();
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.columns, scan_columns);
    EXPECT_EQ(file.header_value("scan type"), "Normal");
    double interval = run.m.program.scan_interval;  // whole timer ticks near 2 s
    // Compared exactly: the header must hold the stored tick-rounded interval, not the 2.0 that
    // was set.
    EXPECT_EQ(std::stod(file.header_value("scan interval (s)")), interval);
    EXPECT_EQ(file.header_value("channel codes"), "36 16 16 119 16 16");
    EXPECT_EQ(file.header_value("channel 0"), "control codes 2 to 4");
    EXPECT_EQ(file.header_value("channel 1"), "skipped");
    EXPECT_EQ(file.header_value("whole scans"), "4");
    EXPECT_EQ(file.header_value("rejected scans"), "none");
    Ints stream = run.stream_after_ack(137);
    const std::vector<std::pair<std::string, std::string>> where = {
        {"0", "2"}, {"0", "3"}, {"0", "4"}, {"3", "7"}};
    ASSERT_EQ(file.rows.size(), 16u);
    double start = seconds_of(file.rows[0][1]);
    // The first scan's time is the arrival of its acknowledgement, within just over a millisecond.
    EXPECT_NEAR(start, run.ack_time(137), 0.0011);
    for (size_t i = 0; i < file.rows.size(); ++i) {
        const std::vector<std::string>& row = file.rows[i];
        size_t scan = i / 4, k = i % 4;
        SCOPED_TRACE(i);
        EXPECT_EQ(row[0], std::to_string(scan + 1));
        // Each scan is stamped one stored interval after the one before it, not at its own
        // arrival.
        EXPECT_NEAR(seconds_of(row[1]) - start, interval * static_cast<double>(scan), 0.0011);
        EXPECT_EQ(row[2], "Normal");
        EXPECT_EQ(row[3], where[k].first);
        EXPECT_EQ(row[4], where[k].second);
        // Fourteen bytes a scan: the start byte, four three-byte readings, then the end marker.
        double count = run.count_at(stream, scan * 14 + 1 + 3 * k);
        ASSERT_TRUE(is_number(row[5]) && is_number(row[6]));
        EXPECT_EQ(std::stod(row[5]), count);
        EXPECT_EQ(std::stof(row[6]), run.volts_of(count));
    }
    XmlSummary svg = run.svg();
    EXPECT_EQ(svg.error, "");
    EXPECT_EQ(svg.root, "svg");
    // One polyline for each of the four readings of a scan.
    EXPECT_EQ(svg.elements["polyline"], 4);

    // The same scan unrecorded: the same pages, screens and bytes, at the same times.
    ScanRun plain(false, 1, 2.0, codes);
    plain.op.when(scans_completed(4), " ");
    for (int n = 1; n <= 4; ++n) plain.op.when(footer(n, 4), " ");
    ASSERT_EQ(plain.start(), TestMachine::Ended::returned);
    EXPECT_EQ(plain.m.terminal.screens(), run.m.terminal.screens());
    const std::vector<WireByte>& a = plain.m.port.wire();
    const std::vector<WireByte>& b = run.m.port.wire();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].value, b[i].value) << i;
        EXPECT_EQ(a[i].time, b[i].time) << i;
    }
}

TEST(ScanRecording, EscAtTheFirstPageStillWritesAllFourScans) {
    ScanRun run(true, 1, 2.0, {0x00, 0x13, skipped, skipped, skipped, skipped});
    run.op.when(scans_completed(4), " ");
    run.op.when(footer(1, 4), "\x1b");
    ASSERT_EQ(run.start(), TestMachine::Ended::returned) << run.m.screen_text();
    // The pages ended at the first footer: the other scans are still unread.
    EXPECT_EQ(run.m.port.waiting_count(), 3 * 14 + 1);

    CsvFile file = run.csv();
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.rows.size(), 4u * 4);
    Ints stream = run.stream_after_ack(137);
    for (size_t i = 0; i < file.rows.size(); ++i) {
        size_t scan = i / 4, k = i % 4;
        EXPECT_EQ(file.rows[i][0], std::to_string(scan + 1)) << i;
        // Reading 0 is channel 0, code 0; readings 1 to 3 are channel 1, codes 1 to 3, from 0x13.
        EXPECT_EQ(file.rows[i][3], k == 0 ? "0" : "1") << i;
        EXPECT_EQ(file.rows[i][4], std::to_string(k == 0 ? 0 : k)) << i;
        EXPECT_EQ(std::stod(file.rows[i][5]), run.count_at(stream, scan * 14 + 1 + 3 * k)) << i;
    }
    EXPECT_EQ(run.svg().elements["polyline"], 4);
}

TEST(ScanRecording, SelfCalibrationScansHaveRowsForTheirCalibrationReadings) {
    // 0xFF gives channel 5 one reading, at code 15; with channel 0 and the two calibration
    // readings that makes four rows a scan.
    ScanRun run(true, 2, 3.0, {0x00, skipped, skipped, skipped, skipped, 0xFF});
    run.op.when(scans_completed(2), " ");
    for (int n = 1; n <= 2; ++n) run.op.when(footer(n, 2), " ");
    ASSERT_EQ(run.start(), TestMachine::Ended::returned);

    CsvFile file = run.csv();
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.header_value("scan type"), "Self-Calibration");
    Ints stream = run.stream_after_ack(140);
    const std::vector<std::pair<std::string, std::string>> where = {
        {"offset_cal", ""}, {"full_scale_cal", ""}, {"0", "0"}, {"5", "15"}};
    ASSERT_EQ(file.rows.size(), 2u * 4);
    for (size_t i = 0; i < file.rows.size(); ++i) {
        size_t scan = i / 4, k = i % 4;
        SCOPED_TRACE(i);
        EXPECT_EQ(file.rows[i][2], "Self-Calibration");
        EXPECT_EQ(file.rows[i][3], where[k].first);
        EXPECT_EQ(file.rows[i][4], where[k].second);
        double count = run.count_at(stream, scan * 14 + 1 + 3 * k);
        EXPECT_EQ(std::stod(file.rows[i][5]), count);
        EXPECT_EQ(std::stof(file.rows[i][6]), run.volts_of(count));
    }
    // The calibration readings are not lines of the plot.
    EXPECT_EQ(run.svg().elements["polyline"], 2);
}

TEST(ScanRecording, AScanWithABadFramingByteIsLeftOutAndTheScansAfterItAreKept) {
    ScanRun run(true, 1, 2.0, {0x00, 0x13, skipped, skipped, skipped, skipped});
    // Counting from the stream's first byte, byte 2 is the first scan's end marker.
    run.m.module.faults().bad_framing_byte = 2;  // the end marker of the first scan
    run.op.when(scans_completed(3), " ");
    run.op.when(footer(1, 3), " ");
    // The pages still end at the first scan's end marker, in the error report.
    ASSERT_EQ(run.start(), TestMachine::Ended::waiting_for_keys);
    EXPECT_TRUE(run.m.terminal.showed(" error   Scan framing failure"));

    CsvFile file = run.csv();
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.header_value("whole scans"), "3");
    EXPECT_EQ(file.header_value("rejected scans"), "1 (last byte 90 instead of 15)");
    Ints stream = run.stream_after_ack(137);
    ASSERT_EQ(file.rows.size(), 2u * 4);
    for (size_t i = 0; i < file.rows.size(); ++i) {
        // The first scan is rejected, so the file's rows start at the second scan, numbered 2, at
        // stream offset 14.
        size_t scan = 1 + i / 4, k = i % 4;
        EXPECT_EQ(file.rows[i][0], std::to_string(scan + 1)) << i;
        EXPECT_EQ(std::stod(file.rows[i][5]), run.count_at(stream, scan * 14 + 1 + 3 * k)) << i;
    }
    EXPECT_EQ(run.svg().elements["polyline"], 4);
}

// Channel 0 code 0 and channel 1 codes 1 to 3: four readings, 14 bytes a scan.
const std::array<int16_t, 6> four_readings = {0x00, 0x13, skipped, skipped, skipped, skipped};

TEST(ScanRecording, TheHeaderSaysHowTheProgressScreenEnded) {
    struct Case {
        const char* ending;
        const char* key;  // pressed once two scans are complete
        int buffer_size;
    } cases[] = {
        {"stopped", " ", 512},
        {"cut short by Esc", "\x1b", 512},
        // Full once more than 50 bytes wait: before the key.
        {"cut short: receive buffer full", "", 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        ScanRun run(true, 1, 2.0, four_readings);
        run.m.program.input_buffer_size = static_cast<int16_t>(c.buffer_size);
        run.op.when(scans_completed(2), c.key);
        // The smaller buffer fills during the scan; the space dismisses that message before the
        // pages.
        if (c.buffer_size < 512) run.op.when("Buffer full. Press space to continue", " ");
        // Esc at the first page footer ends the pages, so each case returns.
        run.op.when("  Press any key to continue, ESC to quit", "\x1b");
        ASSERT_EQ(run.start(), TestMachine::Ended::returned) << run.m.screen_text();
        CsvFile file = run.csv();
        ASSERT_EQ(file.error, "");
        EXPECT_EQ(file.header_value("run ended"), c.ending);
        int whole = std::stoi(file.header_value("whole scans"));
        // The ending key comes only after two scans are complete, so at least two are recorded
        // whatever the ending.
        EXPECT_GE(whole, 2);
        run.expect_every_reading(file, 137, whole, 4, 14);
    }
}

TEST(ScanRecording, ASignalDuringTheScanWritesEveryWholeScanWaiting) {
    ScanRun run(true, 1, 2.0, four_readings);
    Program& p = run.m.program;
    // Once at least 3 × 14 + 5 = 47 bytes wait, three whole scans and part of a fourth, the
    // terminal ends the run with status 128 + 15.
    run.m.when([&] { return p.scan_running && run.m.port.waiting_count() >= 3 * 14 + 5; },
               [&] { run.m.terminal.terminate_at(run.m.clock.absolute(), 128 + 15); });
    int status = 0;
    try {
        run.start();
    } catch (const TerminateRequest& request) {
        status = request.status;
    }
    // The termination leaves start() as a TerminateRequest carrying that status.
    EXPECT_EQ(status, 143);
    // The bytes are still in the receive buffer: three whole scans and part of the fourth.
    int32_t waiting = run.m.port.waiting_count();
    EXPECT_EQ(waiting / 14, 3);
    EXPECT_NE(waiting % 14, 0);

    CsvFile file = run.csv();
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.header_value("run ended"), "signal 15 (SIGTERM)");
    EXPECT_EQ(file.header_value("whole scans"), "3");
    run.expect_every_reading(file, 137, 3, 4, 14);
    EXPECT_EQ(run.svg().elements["polyline"], 4);
}

TEST(ScanRecording, AModuleThatVanishesDuringTheScanLeavesEveryWholeScanBeforeTheReport) {
    ScanRun run(true, 1, 2.0, four_readings);
    Program& p = run.m.program;
    run.m.when([&] { return p.scan_running && run.m.port.waiting_count() >= 3 * 14 + 5; },
               [&] { run.m.port.disconnect(); });
    ASSERT_EQ(run.start(), TestMachine::Ended::waiting_for_keys);
    // The report took every byte from the buffer; its count line says how many there were.
    std::string screen = run.m.rows(1, 24);
    size_t count_end = screen.find("  byte(s) in input buffer");
    ASSERT_NE(count_end, std::string::npos) << screen;
    // The count starts its own screen line, just before the text found above.
    int waiting = std::stoi(screen.substr(screen.rfind('\n', count_end) + 1));
    EXPECT_EQ(run.m.port.waiting_count(), 0);
    // The bytes were waiting when the port went, so every whole scan among them is in the file.
    ASSERT_GE(waiting / 14, 3);

    CsvFile file = run.csv();
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.header_value("run ended"),
              "error report: Serial port failure: COM1: (simulated): the device hung up");
    EXPECT_EQ(file.header_value("whole scans"), std::to_string(waiting / 14));
    run.expect_every_reading(file, 137, waiting / 14, 4, 14);
}

}  // namespace
}  // namespace kestovan::testing
