#pragma once
// The whole program on a virtual machine: virtual terminal and time, the module model behind an
// in-memory serial line, and a fresh working directory for KESTOVAN.CFG.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "program/program.h"
#include "support/sim_port.h"
#include "support/virtual_clock.h"
#include "support/virtual_terminal.h"
#include "t417_module.h"

namespace kestovan::testing {

// Makes a temporary directory the current one for its lifetime.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

struct TestMachine {
    TestMachine();
    ~TestMachine();
    // Runs the program until it exits (its status) or the script runs out (-1).
    int run();
    // The settings of a first start (KESTOVAN.CFG as first saved), loaded without a screen.
    void load_first_start_settings();
    // Runs one operation of the program and says how it ended.
    enum class Ended { returned, restarted, waiting_for_keys };
    template <class Operation>
    Ended perform(Operation&& operation) {
        try {
            operation(program);
            return Ended::returned;
        } catch (const RestartProgram&) {
            return Ended::restarted;
        } catch (const ScriptExhausted&) {
            return Ended::waiting_for_keys;
        }
    }
    // Screen rows from `first` to `last`, right blanks trimmed, joined by '\n'.
    std::string rows(int first, int last) const;
    std::string row(int r) const { return console.screen().row_text(r); }
    // The text of row r from column c on, `length` characters.
    std::string at(int r, int c, int length) const { return row(r).substr(c - 1, length); }
    std::string screen_text() const { return console.screen().text(); }
    void write_file(const std::string& name, const std::string& content) const;
    // Runs `action` once, at the first moment the program waits after `condition` holds (the
    // module and the line have then advanced to that moment).
    void when(std::function<bool()> condition, std::function<void()> action);
    // Ends the run there, as a script that has run out does.
    void stop_when(std::function<bool()> condition);
    std::string read_file(const std::string& name) const;

    ScratchDirectory directory;
    VirtualClock clock;
    VirtualTerminal terminal{clock};
    Console console{terminal};
    sim::T417Module module;
    SimPort port{clock, module};
    Program program{console, port, clock};

  private:
    class Trigger;
    std::vector<std::unique_ptr<Trigger>> triggers_;
};

inline const std::string first_start_file =
    "0,135,161,7,0,0\r\n0,0,\"COM1:\",512,1,0,1,10.00064,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,"
    "0\r\n";

// The program's own key texts, as the scripts type them.
inline constexpr const char* enter = enter_key.data();
inline constexpr const char* esc = esc_key.data();

}  // namespace kestovan::testing
