#pragma once
// What the scenarios of the commands without a screen share: the test machine with the settings a
// command would take from a first-start KESTOVAN.CFG, rows into a memory store, and the messages
// that would go to standard error.

#include <string>
#include <vector>

#include "headless/command_messages.h"
#include "headless/command_settings.h"
#include "headless/row_output.h"
#include "support/memory_store.h"
#include "support/test_machine.h"

namespace kestovan::testing {

class CollectedMessages : public CommandMessages {
  public:
    void note(const std::string& line) override { notes.push_back(line); }
    void error(const std::string& line) override { errors.push_back(line); }
    void progress(const std::string& line) override { progress_lines.push_back(line); }
    bool shows_progress() const override { return true; }
    void passing(const std::string& line) override { passing_lines.push_back(line); }
    void passed() override { passing_lines.push_back("(passed)"); }

    std::vector<std::string> notes, errors, progress_lines, passing_lines;
};

struct HeadlessMachine {
    HeadlessMachine() {
        m.write_file("KESTOVAN.CFG", first_start_file);
        Notes ignored;
        load_command_settings(m.program, "KESTOVAN.CFG", ignored);
    }
    // Rows to one file of the memory store, as to standard output.
    RowOutput& stream_output(bool at_once = false, const std::string& name = "out.csv") {
        output.emplace(store.create(name), at_once, "");
        m.program.idle_work = &*output;
        return *output;
    }
    const std::string& rows(const std::string& name = "out.csv") const {
        return store.files().at(name).content;
    }

    TestMachine m;
    MemoryStore store;
    std::optional<RowOutput> output;
    CollectedMessages messages;
};

}  // namespace kestovan::testing
