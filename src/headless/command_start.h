#pragma once
// The top of the commands without a screen (`kestovan read`, `scan`, `dac`, `dio`): the
// settings from KESTOVAN.CFG and the options, the machine (the serial port or the simulated
// module, the wall clock, standard error), the output, and the command's run.

#include "cli/command_line.h"

namespace kestovan {

// Runs the command of `line` (read, scan, dac or dio); the exit status: 0 done, 1 a failure of
// the module, the port or the output (rows for a standard output that was closed at the start
// among them, before anything is sent), 2 a usage error (nothing sent to the module), 128+N
// ended by signal N, 141 the reader of the output went away.
int run_headless_command(const CommandLine& line, bool standard_output_closed = false);

}  // namespace kestovan
