#pragma once
// The end of every failing path: the report on the screen, then a fresh start on Q.

#include "program/program.h"

namespace kestovan {

// Writes the report for error_text and waits for Q. Never returns. With a failure sink the
// report goes there instead, and FailureReported ends the run.
[[noreturn]] void report_error(Program& p);
// Discards the whole state, closes the port and starts again from the configuration file.
[[noreturn]] void restart_program(Program& p);

}  // namespace kestovan
