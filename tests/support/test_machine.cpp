/*
 * Puts together the virtual machine that runs the program in tests and adds hooks for scripting
 * it. Triggers added through when are clock participants with no events of their own. Each one
 * checks its condition whenever the clock advances its participants, fires its action once, and
 * then does nothing more. stop_when ends a run by throwing ScriptExhausted, which run and perform
 * turn into an outcome.
 */
#include "support/test_machine.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/program_start.h"
#include "config/configuration_file.h"

namespace kestovan::testing {

ScratchDirectory::ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestovan-XXXXXX").string();
    // mkdtemp fills in pattern's own buffer; the new directory becomes the current one, so
    // relative names such as KESTOVAN.CFG land in it.
    path_ = mkdtemp(pattern.data());
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    // Errors are ignored so that the destructor does not throw; the old directory is restored
    // before this one is removed.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

class TestMachine::Trigger : public VirtualClock::Participant {
  public:
    Trigger(std::function<bool()> condition, std::function<void()> action)
        : condition_(std::move(condition)), action_(std::move(action)) {}
    // Having no event time of its own, a trigger never makes the clock stop for it; it only looks
    // at its condition when it is advanced.
    double next_event_time() const override { return never; }
    void advance_to(double) override {
        if (done_ || !condition_()) return;
        // done_ is set before the action runs, so an action that throws, as stop_when's does,
        // still fires only once.
        done_ = true;
        action_();
    }

  private:
    std::function<bool()> condition_;
    std::function<void()> action_;
    bool done_ = false;
};

TestMachine::TestMachine() = default;
TestMachine::~TestMachine() = default;

void TestMachine::when(std::function<bool()> condition, std::function<void()> action) {
    triggers_.push_back(std::make_unique<Trigger>(std::move(condition), std::move(action)));
    // triggers_ owns each trigger, keeping it alive for as long as the machine lives.
    clock.add(*triggers_.back());
}

void TestMachine::stop_when(std::function<bool()> condition) {
    when(std::move(condition),
         [] { throw ScriptExhausted("the scenario stops the program here"); });
}

int TestMachine::run() {
    try {
        return run_program(program);
    } catch (const ScriptExhausted&) {
        return -1;
    }
}

void TestMachine::load_first_start_settings() {
    write_file("KESTOVAN.CFG", first_start_file);
    load_configuration(program);
}

std::string TestMachine::rows(int first, int last) const {
    std::string out;
    for (int r = first; r <= last; ++r) {
        std::string line = row(r);
        // For an all-blank row, find_last_not_of gives npos, and npos + 1 wraps around to 0, so
        // the row becomes empty.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line;
        if (r < last) out += '\n';
    }
    return out;
}

void TestMachine::write_file(const std::string& name, const std::string& content) const {
    // Names are taken relative to the scratch directory.
    std::ofstream(directory.path() / name, std::ios::binary) << content;
}

std::string TestMachine::read_file(const std::string& name) const {
    std::ifstream in(directory.path() / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace kestovan::testing
