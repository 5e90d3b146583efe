#pragma once
// Where the program begins and returns between periods of work with the module.

#include "program/program.h"

namespace kestovan {

// Runs the program until the operator leaves it; restarts after every error report. Returns the
// exit status.
int run_program(Program& p);
// Reads the configuration, then runs the serial communication menu. Never returns.
[[noreturn]] void program_start(Program& p);
[[noreturn]] void serial_menu(Program& p);
// The save and exit prompts; returns when the operator does not leave.
void exit_prompts(Program& p);

}  // namespace kestovan
