// Saving KESTOVAN.CFG at the exit prompt in a folder that takes no new file: the save writes the
// file in place (after the backup of an unreadable file) and reports only what it cannot do.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "config/configuration_record.h"
#include "support/test_machine.h"
#include "support/unprivileged.h"

namespace kestovan::testing {
namespace {

namespace fs = std::filesystem;

const std::string save_message = "Unable to save KESTOVAN.CFG file, press any key to continue";
// A readable record (channel 3, COM2:, a buffer of 999 bytes).
const std::string readable_file =
    "0,135,161,3,0,0\r\n0,1,\"COM2:\",999,1,0,1,10.00064,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,"
    "0\r\n";
const std::string unreadable_file = "0,135,161,3,0,0\r\nnot a record\r\n";

// Fields of the child's answer: name, unit separator, value, record separator.
std::string field(const std::string& name, const std::string& value) {
    return name + '\x1f' + value + '\x1e';
}
std::map<std::string, std::string> fields_of(const std::string& answer) {
    std::map<std::string, std::string> fields;
    for (size_t at = 0; at < answer.size();) {
        size_t unit = answer.find('\x1f', at), end = answer.find('\x1e', at);
        if (unit == std::string::npos || end == std::string::npos || unit > end) {
            fields["garbled"] = answer.substr(at);
            break;
        }
        fields[answer.substr(at, unit - at)] = answer.substr(unit + 1, end - unit - 1);
        at = end + 1;
    }
    return fields;
}

TEST(SaveWithoutNewFiles, WritesInPlaceAfterTheBackupAndReportsOnlyWhatItCannotDo) {
    struct Case {
        const char* name;
        const char* file;  // KESTOVAN.CFG at the start, or none
        mode_t file_mode;
        const char* backup;       // KESTOVAN.CFG.bak at the start, or none
        bool saved;               // KESTOVAN.CFG then holds the record of the program's settings
        const char* backup_then;  // KESTOVAN.CFG.bak at the end, or none
    } cases[] = {
        {"readable file", readable_file.c_str(), 0640, nullptr, true, nullptr},
        {"unreadable file, backup there", unreadable_file.c_str(), 0644, "older backup", true,
         unreadable_file.c_str()},
        // The unreadable file cannot be kept: it is not replaced.
        {"unreadable file, no backup", unreadable_file.c_str(), 0644, nullptr, false, nullptr},
        {"write-protected file", readable_file.c_str(), 0444, nullptr, false, nullptr},
        {"no file", nullptr, 0, nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = run_unprivileged([&] {
            TestMachine m;
            if (c.file) {
                m.write_file("KESTOVAN.CFG", c.file);
                fs::permissions("KESTOVAN.CFG", static_cast<fs::perms>(c.file_mode));
            }
            if (c.backup) m.write_file("KESTOVAN.CFG.bak", c.backup);
            fs::permissions(".", static_cast<fs::perms>(0555));
            // A key for the read message when there is one; rate 4800, Esc, Y to save; a key for
            // the save message when there is one; Y to exit.
            bool read_message = !c.file || std::string(c.file) != readable_file;
            m.terminal.press(std::string(read_message ? " " : "") + "1\x1bY");
            m.terminal.press(std::string(c.saved ? "" : " ") + "Y");
            int status = m.run();
            fs::permissions(".", static_cast<fs::perms>(0755));
            std::string answer = field("status", std::to_string(status)) +
                                 field("message", m.terminal.showed(save_message) ? "yes" : "no") +
                                 field("record", format_configuration(m.program)) +
                                 field("last screen", m.rows(1, 25));
            for (const auto& entry : fs::directory_iterator("."))
                answer += field(entry.path().filename().string(),
                                m.read_file(entry.path().filename().string()));
            return answer;
        });
        std::map<std::string, std::string> got = fields_of(answer);
        ASSERT_EQ(got.count("status"), 1u) << answer;
        EXPECT_EQ(got["status"], "0");
        EXPECT_EQ(got["message"], c.saved ? "no" : "yes");
        // The exit prompt follows the save either way.
        EXPECT_NE(got["last screen"].find("EXIT PROGRAM ? (Y/N)"), std::string::npos);
        std::map<std::string, std::string> files;
        for (const auto& [name, value] : got)
            if (name.rfind("KESTOVAN", 0) == 0) files[name] = value;
        std::map<std::string, std::string> expected;
        if (c.file) expected["KESTOVAN.CFG"] = c.saved ? got["record"] : c.file;
        if (c.backup_then)
            expected["KESTOVAN.CFG.bak"] = c.backup_then;
        else if (c.backup)
            expected["KESTOVAN.CFG.bak"] = c.backup;
        EXPECT_EQ(files, expected);
        // The rate changed in the menu made the record another than the file's.
        if (c.saved) {
            EXPECT_NE(got["record"], c.file);
        }
    }
}

}  // namespace
}  // namespace kestovan::testing
