#pragma once
// What the scenarios of the commands without a screen share: the test machine with the settings a
// command would take from a first-start KESTOVAN.CFG, rows into a memory store, and the messages
// that would go to standard error.

#include <string>
#include <utility>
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

    // As SIGUSR1 asks: the next wait answers.
    void ask_for_progress() { progress_asked_ = true; }

    std::vector<std::string> notes, errors, progress_lines, passing_lines, lines_asked_for;

  protected:
    bool progress_requested() override { return std::exchange(progress_asked_, false); }
    void progress_on_request(const std::string& line) override { lines_asked_for.push_back(line); }

  private:
    bool progress_asked_ = false;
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
