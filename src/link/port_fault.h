#pragma once
// What a failing serial port does to the program: while a sign-on runs, the port is quietly
// reopened at 300 baud and the sign-on goes on; at any other time the error report names the
// failure. While the reopen keeps failing, the cause stands on the status line and is what the
// report names when the sign-on ends, so a busy or missing port never passes for a silent module.

#include "program/program.h"

namespace kestovan {

void port_failed(Program& p, const PortError& failure);

template <class Action>
void on_port_failure(Program& p, Action&& action) {
    try {
        action();
    } catch (const PortError& failure) {
        port_failed(p, failure);
    }
}

// The port opened: a cause on the status line is no longer true.
void port_usable_again(Program& p);
// Shows the cause of a port that cannot be opened on the status line (after a clear_screen).
void show_port_trouble(Program& p);
// Ends in the error report naming the port's failure (port_trouble must be set).
[[noreturn]] void report_port_trouble(Program& p);

}  // namespace kestovan
