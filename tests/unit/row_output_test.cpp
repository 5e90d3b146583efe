// The outputs of the commands without a screen, apart from any run: an hourly split across the
// autumn clock change, and a FIFO whose reader is slow, on the machine's own descriptors.

#include "headless/row_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "record/file_sink.h"
#include "support/memory_store.h"
#include "support/test_machine.h"

namespace kestovan {
namespace {

using testing::MemoryStore;

// 02:59:59 summer time, then the clocks go back: 02:00:00 winter time is an hour later.
const CivilTime summer{2026, 10, 25, 2, 59, 59, 0, 120};
const CivilTime winter{2026, 10, 25, 2, 0, 0, 0, 60};
const CivilTime winter_later{2026, 10, 25, 2, 30, 0, 0, 60};
const CivilTime three{2026, 10, 25, 3, 0, 0, 0, 60};

TEST(RowOutput, TheHourThatComesTwiceHasAFileOfItsOwnNamedWithItsOffset) {
    MemoryStore store;
    RowOutput hourly(store, "readout", OutputOptions::Split::hour);
    CivilTime first{2026, 10, 25, 2, 0, 0, 0, 120};
    hourly.start_file(first, "head\n", 7200);
    EXPECT_FALSE(hourly.file_ends_before(summer));
    EXPECT_TRUE(hourly.file_ends_before(winter)) << "the same hour on the clock, an hour later";
    hourly.end_file(std::nullopt);
    hourly.start_file(winter, "head\n", 7200);
    EXPECT_FALSE(hourly.file_ends_before(winter_later));
    EXPECT_TRUE(hourly.file_ends_before(three));
    hourly.end_file(std::nullopt);
    hourly.start_file(three, "head\n", 10800);
    hourly.end_file(std::nullopt);
    std::vector<std::string> names;
    for (const auto& [name, file] : store.files()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"readout-20261025-020000+0100.csv",
                                               "readout-20261025-020000.csv",
                                               "readout-20261025-030000.csv"}));

    // A daily file holds the whole day, both of its hours two included.
    RowOutput daily(store, "scan", OutputOptions::Split::day);
    daily.start_file(first, "head\n", 7200);
    EXPECT_FALSE(daily.file_ends_before(winter));
}

// A FIFO whose reader takes nothing for a while: the rows are held, no write waits for it, the
// FIFO only ever holds whole rows, and once it reads it gets all of them, in order.
TEST(RowOutput, AFifoThatIsNotReadHoldsTheRowsWithoutWaiting) {
    testing::ScratchDirectory folder;
    std::string path = (folder.path() / "rows").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    RowOutput output([&] { return replace_file(path); }, path, true, "");
    output.start_file(CivilTime{}, "head\n", 0);
    EXPECT_EQ(output.writable_handle(), -1) << "nothing held yet";
    std::string expected = "head\n";
    const std::string row(99, 'x');
    for (int i = 0; i < 3000; ++i) {  // 300 kB: more than a pipe holds
        std::string line = std::to_string(i) + row + "\n";
        output.add_row(line, 0);
        expected += line;
    }
    int writable = output.writable_handle();
    ASSERT_GE(writable, 0) << "rows held for the reader";
    pollfd ready{writable, POLLOUT, 0};
    EXPECT_EQ(::poll(&ready, 1, 0), 0) << "the pipe is full: a wait would sleep";

    std::string got;
    char buffer[65536];
    for (int turns = 0; turns < 1000 && got.size() < expected.size(); ++turns) {
        ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
            // All the pipe held: whole rows, so a reader that stops here has no row cut in two.
            EXPECT_EQ(got.back(), '\n');
        }
        output.before_wait(0, 1);
    }
    EXPECT_EQ(output.writable_handle(), -1);
    output.end_file(std::nullopt);
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(got, expected);
    ::close(reader);
}

}  // namespace
}  // namespace kestovan
