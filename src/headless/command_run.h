#pragma once
// How every command without a screen ends, whatever ends it: done, a signal (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGALRM), a reader that went away or stayed too far behind, a full disk, or a
// failure of the module or the port. The run stops cleanly (what a key would have done: a
// pending request cancelled, a scan cut short), what was read is checked against the module's
// checksum, the module is left as Esc leaves it (the master reset), the rows already read go out
// (to a reader that fell behind: within about 2 s unless the run ended as it should), and the
// file ends complete, at a whole row, with a line that says how the run ended. A second signal
// during that stop leaves at once, and so does a third: the rows already read still go out
// first. A command is not a program start for the module: the sign-on leaves the DAC outputs as
// the module holds them.

#include <functional>
#include <string>

#include "clock/stopwatch.h"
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

// How a run ended, for the last line of its file.
struct RunEnding {
    enum class Outcome { done, signal, failure, reader_gone, output_stalled };
    Outcome outcome = Outcome::done;
    int status = status_done;
    // "signal 15 (SIGTERM)", the error report's message or the output's failure; "" when done.
    std::string reason;
    // A second signal cut the stop short: what was read since the last check stays unchecked.
    bool cut_short = false;
};

struct CommandSteps {
    // The command's work, from the first byte to the module to the last row.
    std::function<void()> work;
    // After a signal or a closed output: what a key would have done (may be empty).
    std::function<void()> stop_cleanly;
    // After a signal: the last check of what was read (may be empty). A failure here is the
    // run's failure, reported in full.
    std::function<void()> verify;
    // The output's file complete, its last line saying how the run ended (may be empty).
    std::function<void(const RunEnding&)> complete_output;
};

// Runs the steps and gives the exit status: 0 done, 1 a failure (its report or reason on
// standard error; a reader that stayed too far behind among them), 128+N ended by signal N, 141
// the reader went away.
int run_command(Program& p, CommandMessages& messages, RowOutput& output,
                const CommandSteps& steps);

}  // namespace kestovan
