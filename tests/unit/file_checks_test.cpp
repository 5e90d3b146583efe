// The files a command names, checked before anything is sent to the module.

#include "headless/file_checks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

namespace fs = std::filesystem;

// plot_file_problem returns nothing when the plot can be written at that path; otherwise it
// returns one line that begins with --plot and the path as given.
TEST(FileChecks, APlotMustBeWritableWhereTheRunWillWriteIt) {
    ScratchDirectory here;
    fs::create_directory("plots");
    // A folder with a .svg name, so a path that looks like a file is still refused as a folder.
    fs::create_directory("plots/taken.svg");
    std::ofstream("file") << "x";
    std::ofstream("plots/old.svg") << "<svg/>";
    struct Case {
        const char* path;
        std::optional<std::string> problem;
    } cases[] = {
        {"scan.svg", std::nullopt},
        {"plots/new.svg", std::nullopt},
        {"plots/old.svg", std::nullopt},
        {"./scan.svg", std::nullopt},
        {"missing/scan.svg", "--plot missing/scan.svg: the folder missing does not exist"},
        {"file/scan.svg", "--plot file/scan.svg: file is not a folder"},
        {"plots", "--plot plots: is a folder"},
        {"plots/taken.svg", "--plot plots/taken.svg: is a folder"},
        // Write permission does not bind root, but this folder refuses everyone.
        {"/proc/sys/scan.svg",
         "--plot /proc/sys/scan.svg: the folder /proc/sys cannot be written (Permission denied)"},
    };
    // Each case must match exactly, message text included; std::nullopt means the path is
    // accepted.
    for (const Case& c : cases) EXPECT_EQ(plot_file_problem(c.path), c.problem) << c.path;
}

TEST(FileChecks, APlotWhereTheUserMayNotWriteIsRefused) {
    // Root passes permission checks, so these refusals cannot be produced when running as root.
    if (::geteuid() == 0) GTEST_SKIP() << "write protection does not bind root";
    ScratchDirectory here;
    fs::create_directory("plots");
    std::ofstream("plots/old.svg") << "<svg/>";
    // Read and search but no write on the folder, so a new file cannot be made inside it.
    fs::permissions("plots", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(plot_file_problem("plots/new.svg"),
              "--plot plots/new.svg: the folder plots cannot be written (Permission denied)");
    fs::permissions("plots", fs::perms::owner_all);
    // The folder is writable again but the existing file is read-only, so the message names no
    // folder.
    fs::permissions("plots/old.svg", fs::perms::owner_read);
    EXPECT_EQ(plot_file_problem("plots/old.svg"),
              "--plot plots/old.svg: cannot be written (Permission denied)");
}

}  // namespace
}  // namespace kestovan::testing
