// Recording the live readout: the whole program on virtual time with the module model, writing
// into a real directory (or into a store whose disk fills up).

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "console/number_format.h"
#include "record/directory_store.h"
#include "record/recorder.h"
#include "support/memory_store.h"
#include "support/record_files.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

namespace fs = std::filesystem;

const char* const readout_columns[] = {
    "time", "channel",  "count",     "volts",          "max_min_volts", "resolution_bits",
    "gain", "polarity", "word_bits", "sample_rate_hz", "averaging",     "dac_enabled"};

// The program from its start, the operator pressing Enter for the live readout; the lines on
// screen are kept as they are written.
struct ReadoutSession {
    explicit ReadoutSession(RecordStore* store) {
        m.write_file("KESTOVAN.CFG", first_start_file);
        if (store) {
            recorder.emplace(*store, PortMap{});
            m.program.recorder = &*recorder;
        }
        m.terminal.press(enter);
    }
    // Reading lines 1 to n kept as shown, then `keys` typed while the next one is awaited.
    void keep_lines_then_type(int n, const std::string& keys) {
        lines.resize(n);
        for (int k = 1; k <= n; ++k) {
            // When the module takes on request k + 1, line k stands on its row.
            m.when([this, k] { return m.module.conversions_started() >= k + 1; },
                   [this, k, n, keys] {
                       lines[k - 1] = m.row(3 + (k - 1) % 21);
                       if (k == n) m.terminal.press_at(m.clock.absolute(), keys);
                   });
        }
    }

    TestMachine m;
    std::optional<Recorder> recorder;
    std::vector<std::string> lines;
};

struct DirectoryRecording {
    DirectoryRecording() { fs::create_directories(directory); }
    fs::path directory =
        fs::temp_directory_path() / ("kestovan-records-" + std::to_string(getpid()));
    DirectoryStore store{directory};
    ~DirectoryRecording() { fs::remove_all(directory); }
};

TEST(ReadoutRecording, TwentyFiveLinesGiveTwentyFiveRowsThatMatchTheScreen) {
    DirectoryRecording records;
    ReadoutSession recorded(&records.store);
    recorded.keep_lines_then_type(25, esc);
    EXPECT_EQ(recorded.m.run(), -1);
    ASSERT_EQ(recorded.m.at(6, 22, 26), "SERIAL COMMUNICATION  MENU");

    // Complete as soon as the readout has ended.
    std::vector<std::string> names = files_in(records.directory, "readout-", ".csv");
    ASSERT_EQ(names, std::vector<std::string>{"readout-20261212-120000.csv"});
    CsvFile file = parse_csv(file_text(records.directory / names[0]));
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.header_value("port"), "COM1:");
    EXPECT_EQ(file.header_value("device"), "/dev/ttyS0");
    EXPECT_EQ(file.header_value("baud rate"), "9600");
    EXPECT_EQ(file.header_value("module version byte"), "23");
    EXPECT_EQ(file.header_value("sample rate (Hz)"), "10.00064");
    EXPECT_EQ(file.header_value("started"), "2026-12-12T12:00:00.000+00:00");
    EXPECT_EQ(file.columns,
              std::vector<std::string>(std::begin(readout_columns), std::end(readout_columns)));
    ASSERT_EQ(file.rows.size(), 25u);
    const std::regex iso(R"(2026-12-12T12:00:\d\d\.\d{3}\+00:00)");
    std::string previous_time;
    for (size_t k = 0; k < file.rows.size(); ++k) {
        const std::vector<std::string>& row = file.rows[k];
        for (size_t f = 1; f < row.size(); ++f)
            EXPECT_TRUE(f == 7 || is_number(row[f])) << "row " << k + 1 << ": " << row[f];
        EXPECT_TRUE(std::regex_match(row[0], iso)) << row[0];
        EXPECT_GT(row[0], previous_time);
        previous_time = row[0];
        // The numbers of the row, shown through the readout's masks, are the line on screen.
        double count = std::stod(row[2]);
        float volts = std::stof(row[3]), range = std::stof(row[4]), bits = std::stof(row[5]);
        std::string shown =
            masked_number(" ##,###,###", count) + masked_number("   ##.######", volts) +
            masked_number("   ###.######", range) + masked_number("       ## ", bits) +
            "       Chan=" + " " + row[1] + " " + (row[11] == "1" ? "  enablEd  " : "  disablEd");
        EXPECT_EQ(recorded.lines[k].substr(0, shown.size()), shown) << "line " << k + 1;
        EXPECT_EQ(row[6], "1");
        EXPECT_EQ(row[7], "bipolar");
        EXPECT_EQ(row[8], "24");
        EXPECT_EQ(row[9], "10.00064");
    }

    // Recording changes nothing on the screen or on the wire.
    ReadoutSession plain(nullptr);
    plain.keep_lines_then_type(25, esc);
    EXPECT_EQ(plain.m.run(), -1);
    EXPECT_EQ(plain.lines, recorded.lines);
    EXPECT_EQ(plain.m.screen_text(), recorded.m.screen_text());
    const std::vector<WireByte>& a = plain.m.port.wire();
    const std::vector<WireByte>& b = recorded.m.port.wire();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].value, b[i].value) << "byte " << i;
        EXPECT_EQ(a[i].time, b[i].time) << "byte " << i;
        EXPECT_EQ(a[i].from_host, b[i].from_host) << "byte " << i;
    }
}

TEST(ReadoutRecording, ADiskThatFailsStopsRecordingWithAMessageAndTheReadoutGoesOn) {
    MemoryStore store;
    ReadoutSession s(&store);
    std::string on_disk_at_failure;
    s.m.when([&] { return s.m.module.conversions_started() >= 12; },
             [&] {
                 on_disk_at_failure = store.files().begin()->second.content;
                 store.fail_with("No space left on device");
             });
    s.m.stop_when([&] { return s.m.module.conversions_started() >= 60; });
    EXPECT_EQ(s.m.run(), -1);

    std::string message = "Recording stopped: readout-20261212-120000.csv: No space left on device";
    EXPECT_EQ(s.m.row(25), message + std::string(80 - message.size(), ' '));
    EXPECT_FALSE(s.recorder->recording());
    // Nothing more reached the file after the failure.
    ASSERT_EQ(store.files().size(), 1u);
    EXPECT_EQ(store.files().begin()->second.content, on_disk_at_failure);
    EXPECT_NE(on_disk_at_failure.find("\ntime,channel,"), std::string::npos);
    // The readout went on: the 59th line stands on its row.
    EXPECT_EQ(s.m.at(3 + 58 % 21, 47, 15), "       Chan= 7 ");
    EXPECT_EQ(s.m.row(1).substr(0, 9), "    COUNT");
}

// The disk fills in the middle of a row (of two neighbouring sizes at most one can fall between
// rows): the file is cut back to its last whole row and says nothing more.
TEST(ReadoutRecording, ADiskThatFillsLeavesTheFileEndingWithAWholeRow) {
    for (uint64_t room : {2000u, 2001u}) {
        SCOPED_TRACE(::testing::Message() << "room for " << room << " bytes");
        MemoryStore store;
        store.fill_after(room);
        ReadoutSession s(&store);
        s.m.stop_when([&] { return s.m.module.conversions_started() >= 60; });
        EXPECT_EQ(s.m.run(), -1);

        std::string message =
            "Recording stopped: readout-20261212-120000.csv: No space left on device";
        EXPECT_EQ(s.m.row(25), message + std::string(80 - message.size(), ' '));
        ASSERT_EQ(store.files().size(), 1u);
        const std::string& content = store.files().begin()->second.content;
        EXPECT_LT(content.size(), room);
        ASSERT_FALSE(content.empty());
        EXPECT_EQ(content.back(), '\n');
        CsvFile csv = parse_csv(content);
        EXPECT_EQ(csv.error, "");
        EXPECT_GT(csv.rows.size(), 5u);
        for (const auto& row : csv.rows) EXPECT_TRUE(is_number(row[3])) << row[3];
    }
}

TEST(ReadoutRecording, RowsHeldWhileTheCommandMenuWaitsReachTheDiskWithinASecond) {
    DirectoryRecording records;
    ReadoutSession s(&records.store);
    auto rows_on_disk = [&]() -> size_t {
        std::vector<std::string> names = files_in(records.directory, "readout-", ".csv");
        return names.size() == 1 ? parse_csv(file_text(records.directory / names[0])).rows.size()
                                 : 0;
    };
    // Half a second after rows first reach the disk, M opens the menu, which waits for a key
    // with rows held; a second and a half after that write, they must be on the disk too.
    std::optional<size_t> rows_then;
    long lines_shown = 0;
    s.m.when([&] { return rows_on_disk() > 0; },
             [&] {
                 double written = s.m.clock.absolute();
                 s.m.terminal.press_at(written + 0.5, "m");
                 s.m.clock.schedule(written + 1.5, [&] {
                     rows_then = rows_on_disk();
                     lines_shown = s.m.module.conversions_started() - 1;
                 });
             });
    EXPECT_EQ(s.m.run(), -1);
    EXPECT_NE(s.m.screen_text().find("COMMAND  MENU"), std::string::npos);
    ASSERT_GT(lines_shown, 5);
    EXPECT_EQ(rows_then, static_cast<size_t>(lines_shown));
}

TEST(ReadoutRecording, AnErrorReportLeavesTheFileCompleteBeforeTheRestart) {
    DirectoryRecording records;
    ReadoutSession s(&records.store);
    s.m.when([&] { return s.m.module.conversions_started() >= 10; },
             [&] {
                 s.m.module.faults().wrong_token = true;
                 s.m.terminal.press_at(s.m.clock.absolute() + 5, "q");
             });
    EXPECT_EQ(s.m.run(), -1);
    ASSERT_EQ(s.m.at(6, 22, 26), "SERIAL COMMUNICATION  MENU");
    std::vector<std::string> names = files_in(records.directory, "readout-", ".csv");
    ASSERT_EQ(names.size(), 1u);
    CsvFile file = parse_csv(file_text(records.directory / names[0]));
    EXPECT_EQ(file.error, "");
    EXPECT_EQ(file.rows.size(), 9u);
}

}  // namespace
}  // namespace kestovan::testing
