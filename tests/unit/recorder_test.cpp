/*
 * Drives a Recorder over an in-memory store to check how it writes the live readout and the scan
 * files. A readout file gets its head when it opens. Its rows are held and written together once a
 * second has passed since the last write: on the next row, on flush_if_due or at closing.
 * seconds_to_flush tells a wait how long it may sleep. File names carry the second of the
 * CivilTime and take a -2 or -3 suffix when that name is taken. A write failure stops all
 * recording, leaves only whole rows on disk and gives a single stop message.
 */
#include "record/recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/memory_store.h"

namespace kestovan {
namespace {

using testing::MemoryStore;

// Offset zero, so every file name here carries the stamp 20261212-120000.
const CivilTime noon{2026, 12, 12, 12, 0, 0, 0, 0};

TEST(Recorder, ReadoutRowsReachTheFileWithinASecondAndAtClose) {
    MemoryStore store;
    Recorder recorder(store);
    recorder.open_readout(noon, "head\n", 100.0);
    const std::string name = "readout-20261212-120000.csv";
    ASSERT_EQ(store.files().at(name).content, "head\n");
    struct Step {
        double now;
        const char* row;  // nullptr: only the wait's check
        std::string on_disk;
    } steps[] = {
        {100.2, "a\n", "head\n"},
        {100.9, "b\n", "head\n"},
        {101.0, "c\n", "head\na\nb\nc\n"},
        {101.5, "d\n", "head\na\nb\nc\n"},
        {101.9, nullptr, "head\na\nb\nc\n"},
        {102.0, nullptr, "head\na\nb\nc\nd\n"},
        {102.5, "e\n", "head\na\nb\nc\nd\n"},
        {103.1, nullptr, "head\na\nb\nc\nd\ne\n"},
        {103.3, "f\n", "head\na\nb\nc\nd\ne\n"},
    };
    // Each step either adds a row at `now` or only asks for a due flush, then compares the whole
    // file. The head counts as the write at 100.0, so rows wait until 101.0. Writing d at 102.0
    // moves the next due time to 103.0, which is why e waits for 103.1.
    for (const auto& s : steps) {
        if (s.row)
            recorder.add_readout_row(s.row, s.now);
        else
            recorder.flush_if_due(s.now);
        EXPECT_EQ(store.files().at(name).content, s.on_disk) << "at " << s.now;
    }
    EXPECT_FALSE(store.files().at(name).closed);
    // A wait sleeps no longer than until the held row is due.
    EXPECT_NEAR(recorder.seconds_to_flush(103.5), 0.6, 1e-9);
    // Past the due time the answer is zero, not negative.
    EXPECT_DOUBLE_EQ(recorder.seconds_to_flush(104.5), 0);
    recorder.close_readout();
    // With no readout open there is nothing to wait for.
    EXPECT_EQ(recorder.seconds_to_flush(105), std::numeric_limits<double>::infinity());
    EXPECT_EQ(store.files().at(name).content, "head\na\nb\nc\nd\ne\nf\n");
    EXPECT_TRUE(store.files().at(name).closed);
    // Nothing failed, so there is no stop message.
    EXPECT_FALSE(recorder.take_stop_message());
}

// Just before a held row is due, the time left is more than nothing, also where adding the
// second to the last write rounds (the last write just past 3 s or 65535 s): a wait of no time
// that writes nothing would only come back to the same wait.
TEST(Recorder, TheTimeLeftBeforeHeldRowsAreDueIsNeverNothing) {
    const struct {
        double opened, now;
    } cases[] = {
        {std::nextafter(3.0, 4.0), 4.0},
        {std::nextafter(65535.0, 65536.0), 65536.0},
        {100.0, std::nextafter(101.0, 0.0)},
    };
    // A fresh store and recorder per case, so each file opens holding only its head.
    for (const auto& c : cases) {
        MemoryStore store;
        Recorder recorder(store);
        recorder.open_readout(noon, "head\n", c.opened);
        recorder.add_readout_row("a\n", c.now);
        const std::string& on_disk = store.files().at("readout-20261212-120000.csv").content;
        ASSERT_EQ(on_disk, "head\n") << "opened at " << c.opened << ", now " << c.now;
        EXPECT_GT(recorder.seconds_to_flush(c.now), 0)
            << "opened at " << c.opened << ", now " << c.now;
    }
}

TEST(Recorder, NeverOverwritesAFileOfTheSameSecond) {
    MemoryStore store;
    Recorder recorder(store);
    // Three readouts opened in the same second: the second and third get -2 and -3 instead of
    // replacing the first.
    for (int i = 0; i < 3; ++i) {
        recorder.open_readout(noon, "h\n", 0);
        recorder.close_readout();
    }
    // The two scans share a name too. A scan's CSV and SVG take the same suffix.
    recorder.write_scan(noon, "csv\n", "", "svg");
    recorder.write_scan(noon, "csv2\n", "", "svg2");
    std::vector<std::string> names;
    for (const auto& [name, file] : store.files()) {
        names.push_back(name);
        EXPECT_TRUE(file.closed) << name;
    }
    // Names are compared in the order store.files() lists them.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "readout-20261212-120000-2.csv", "readout-20261212-120000-3.csv",
                         "readout-20261212-120000.csv", "scan-20261212-120000-2.csv",
                         "scan-20261212-120000-2.svg", "scan-20261212-120000.csv",
                         "scan-20261212-120000.svg"}));
    // The second plot went to the suffixed name and left the first untouched.
    EXPECT_EQ(store.files().at("scan-20261212-120000-2.svg").content, "svg2");
}

TEST(Recorder, AFailureStopsRecordingWithOneMessage) {
    MemoryStore store;
    Recorder recorder(store);
    recorder.open_readout(noon, "h\n", 0);
    // a is held, since 0.5 s is short of one second after opening.
    recorder.add_readout_row("a\n", 0.5);
    store.fail_with("No space left on device");
    // b at 1.0 makes both held rows due, so this is the write that meets the failure.
    recorder.add_readout_row("b\n", 1.0);
    EXPECT_FALSE(recorder.recording());
    EXPECT_FALSE(recorder.readout_open());
    EXPECT_EQ(recorder.take_stop_message(),
              "Recording stopped: readout-20261212-120000.csv: No space left on device");
    // The message is handed out once; a second take gets nothing.
    EXPECT_FALSE(recorder.take_stop_message());
    // Nothing more is tried, and nothing more is said.
    recorder.add_readout_row("c\n", 3.0);
    recorder.open_readout(noon, "h\n", 4.0);
    recorder.write_scan(noon, "csv\n", "", "svg");
    recorder.close_all();
    EXPECT_FALSE(recorder.take_stop_message());
    EXPECT_EQ(store.files().size(), 1u);
    // Neither held row reached the file, and the later opening and scan made no files.
    EXPECT_EQ(store.files().at("readout-20261212-120000.csv").content, "h\n");
}

// A disk with room for N more bytes, for every N from none to enough: each file holds its head
// and whole rows or is not there at all, and the plot is whole or not there.
TEST(Recorder, AFullDiskNeverLeavesAFileEndingInsideARow) {
    const std::string head = "# live readout\ntime,count\n";
    const std::vector<std::string> rows = {"1,8388608\n", "2,8388609\n", "3,8388610\n"};
    const std::string scan_head = "# scan\nscan,count\n";
    const std::vector<std::string> scan_rows = {"1,5\n", "1,6\n", "2,7\n"};
    const std::string svg = "<svg>\n</svg>\n";
    // The head and as many whole rows as fit in `room`; nullopt when the head does not fit.
    auto expected = [](size_t room, const std::string& head, const std::vector<std::string>& rows) {
        std::optional<std::string> file;
        // A head that does not fit leaves no file at all, rather than an empty or partial one.
        if (room < head.size()) return file;
        file = head;
        for (const std::string& row : rows) {
            if (file->size() + row.size() > room) break;
            *file += row;
        }
        return file;
    };
    auto joined = [](const std::vector<std::string>& rows) {
        std::string text;
        for (const std::string& row : rows) text += row;
        return text;
    };
    const size_t readout_size = head.size() + joined(rows).size();
    const size_t total = readout_size + scan_head.size() + joined(scan_rows).size() + svg.size();
    // room runs over every byte count up to the size of both CSV files plus the plot, so every
    // point where the disk could fill is tried.
    for (size_t room = 0; room <= total; ++room) {
        SCOPED_TRACE(::testing::Message() << "room for " << room << " bytes");
        MemoryStore store;
        // The store accepts `room` more bytes in all, then fails with no space left.
        store.fill_after(room);
        Recorder recorder(store);
        recorder.open_readout(noon, head, 0);
        double now = 0;
        // Rows come one second apart after an opening at 0, so each is due on arrival and goes to
        // disk in a write of its own.
        for (const std::string& row : rows) recorder.add_readout_row(row, ++now);
        recorder.close_readout();
        recorder.write_scan(noon, scan_head, joined(scan_rows), svg);

        auto content = [&](const std::string& name) -> std::optional<std::string> {
            auto it = store.files().find(name);
            if (it == store.files().end()) return std::nullopt;
            return it->second.content;
        };
        EXPECT_EQ(content("readout-20261212-120000.csv"), expected(room, head, rows));
        // Once the readout fails, recording has stopped and the scan is never written. Only with
        // the whole readout on disk does the scan get the bytes left over. For example, with room
        // equal to readout_size, left is 0 and the scan CSV is absent.
        size_t left = room >= readout_size ? room - readout_size : 0;
        EXPECT_EQ(content("scan-20261212-120000.csv"),
                  room >= readout_size ? expected(left, scan_head, scan_rows) : std::nullopt);
        // The plot is all or nothing and comes after the scan CSV, so it exists only when every
        // byte fit.
        EXPECT_EQ(content("scan-20261212-120000.svg"),
                  room == total ? std::optional<std::string>(svg) : std::nullopt);
        // Recording survives only the case where nothing failed, and only then is there no
        // message.
        EXPECT_EQ(recorder.recording(), room == total);
        std::optional<std::string> message = recorder.take_stop_message();
        EXPECT_EQ(message.has_value(), room < total);
        if (message) {
            EXPECT_NE(message->find(": No space left on device"), std::string::npos);
        }
    }
}

TEST(Recorder, AFailureAtOpeningOrAtAScanAlsoStopsIt) {
    // Each pass fails the very first write: the readout's head in one pass, the scan in the other.
    // A scan's message names its CSV file.
    for (bool scan : {false, true}) {
        MemoryStore store;
        Recorder recorder(store);
        store.fail_with("Permission denied");
        if (scan)
            recorder.write_scan(noon, "csv\n", "", "svg");
        else
            recorder.open_readout(noon, "h\n", 0);
        EXPECT_FALSE(recorder.recording());
        EXPECT_EQ(recorder.take_stop_message(),
                  std::string("Recording stopped: ") +
                      (scan ? "scan-20261212-120000.csv" : "readout-20261212-120000.csv") +
                      ": Permission denied");
    }
}

}  // namespace
}  // namespace kestovan
