#pragma once
// How every command without a screen ends, whatever ends it: done, a signal (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGALRM), a reader that went away or stayed too far behind, a full disk, or a
// failure of the module or the port. The run stops cleanly (what a key would have done: a
// pending request cancelled, a scan cut short), the module is left as Esc leaves it (the master
// reset), the rows already read go out (to a reader that fell behind: within about 2 s unless
// the run ended as it should), and the file ends complete, at a whole row. A second signal
// during that stop leaves at once, and so does a third: the rows already read still go out
// first.

#include <functional>

#include "headless/command_messages.h"
#include "headless/row_output.h"
#include "program/program.h"

namespace kestovan {

// Exit statuses.
inline constexpr int status_done = 0;
inline constexpr int status_failure = 1;  // the module, the port or the output file
inline constexpr int status_usage = 2;
// A reader that went away: as if SIGPIPE had ended the run, but quietly.
inline constexpr int status_reader_gone = 128 + 13;

struct CommandSteps {
    // The command's work, from the first byte to the module to the last row.
    std::function<void()> work;
    // After a signal or a closed output: what a key would have done (may be empty).
    std::function<void()> stop_cleanly;
    // The output's file complete (may be empty).
    std::function<void()> complete_output;
};

// Runs the steps and gives the exit status: 0 done, 1 a failure (its report or reason on
// standard error; a reader that stayed too far behind among them), 128+N ended by signal N, 141
// the reader went away.
int run_command(Program& p, CommandMessages& messages, RowOutput& output,
                const CommandSteps& steps);

// Seconds a run has gone on, across midnight (the program's clock is a time of day).
class Stopwatch {
  public:
    explicit Stopwatch(double now) : last_(now) {}
    double elapsed(double now);

  private:
    double last_;
    double elapsed_ = 0;
};

}  // namespace kestovan
