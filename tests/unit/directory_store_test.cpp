/*
 * Exercises the recording directory on a real scratch folder. prepare_record_directory either
 * leaves the path as a directory and returns nothing, or returns a one-line reason. DirectoryStore
 * hands out RecordSink files by name and refuses to create one that already exists. It reports
 * failures as RecordError messages that start with the file name.
 */
#include "record/directory_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/test_machine.h"

namespace kestovan {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary, so the bytes written through a sink are compared exactly,
// newlines included.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DirectoryStore, PreparesTheDirectoryOrSaysWhyNot) {
    testing::ScratchDirectory scratch;
    // A plain file in the scratch folder, so neither a path to it nor a path below it can become a
    // directory.
    std::ofstream(scratch.path() / "plain-file") << "x";
    struct Case {
        fs::path path;
        bool ready;
        std::string reason;
    } cases[] = {
        {scratch.path() / "new" / "nested", true, ""},
        {scratch.path(), true, ""},
        {"relative-dir", true, ""},
        {scratch.path() / "plain-file", false, "is not a directory"},
        {scratch.path() / "plain-file" / "below", false, "cannot create"},
        {"", false, "--record needs a directory"},
    };
    for (const auto& c : cases) {
        // An empty optional means the directory is ready; a value is the reason it is not, and
        // each reason is checked to hold no newline.
        std::optional<std::string> problem = prepare_record_directory(c.path);
        EXPECT_EQ(!problem, c.ready) << c.path;
        if (problem) {
            EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
            EXPECT_EQ(problem->find('\n'), std::string::npos);
        } else {
            EXPECT_TRUE(fs::is_directory(c.path)) << c.path;
        }
    }
}

TEST(DirectoryStore, WritesNewFilesAndNeverReplacesOne) {
    testing::ScratchDirectory scratch;
    DirectoryStore store(scratch.path());
    EXPECT_FALSE(store.exists("a.csv"));
    std::unique_ptr<RecordSink> file = store.create("a.csv");
    file->write("head\n");
    file->write("1,2\n");
    file->close();
    EXPECT_TRUE(store.exists("a.csv"));
    EXPECT_EQ(contents(scratch.path() / "a.csv"), "head\n1,2\n");
    // Creating a name that already exists throws, and the bytes already in that file stay as they
    // were.
    EXPECT_THROW(store.create("a.csv"), RecordError);
    EXPECT_EQ(contents(scratch.path() / "a.csv"), "head\n1,2\n");
    // A row cut off by a failed write is cut away again, and writing goes on after the cut.
    std::unique_ptr<RecordSink> cut = store.create("cut.csv");
    cut->write("head\n1,2\n3,");
    EXPECT_EQ(cut->size(), 11u);
    // "head\n1,2\n" is 9 bytes and the partial "3," brings the size to 11, so cutting to 9 drops
    // only the unfinished row.
    cut->cut_to(9);
    EXPECT_EQ(cut->size(), 9u);
    cut->write("4,5\n");
    cut->close();
    EXPECT_EQ(contents(scratch.path() / "cut.csv"), "head\n1,2\n4,5\n");
    store.remove("cut.csv");
    EXPECT_FALSE(store.exists("cut.csv"));
    store.remove("cut.csv");  // already gone: nothing happens
    // A directory removed under an open file: the next write says so instead of vanishing.
    fs::create_directories(scratch.path() / "doomed");
    DirectoryStore doomed(scratch.path() / "doomed");
    std::unique_ptr<RecordSink> orphan = doomed.create("c.csv");
    orphan->write("head\n");
    // The directory goes away after the file is open, so the error surfaces on the next write
    // rather than at removal.
    fs::remove_all(scratch.path() / "doomed");
    try {
        orphan->write("1,2\n");
        ADD_FAILURE() << "wrote into a removed file";
    } catch (const RecordError& e) {
        EXPECT_EQ(std::string(e.what()), "c.csv: the file was removed");
    }
    DirectoryStore gone(scratch.path() / "missing");
    try {
        gone.create("b.csv");
        ADD_FAILURE() << "created a file in a missing directory";
    } catch (const RecordError& e) {
        // A missing directory is reported as the file name followed by the system's text for the
        // failed create.
        EXPECT_EQ(std::string(e.what()), "b.csv: No such file or directory");
    }
}

}  // namespace
}  // namespace kestovan
