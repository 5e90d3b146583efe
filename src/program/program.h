#pragma once
// A Program is the ProgramState together with the machine it runs on. Operations are free
// functions over it, so a test can run any of them, or the whole program, on fake devices.

#include <stdexcept>

#include "clock/clock.h"
#include "console/console.h"
#include "program/failure_sink.h"
#include "program/idle_work.h"
#include "program/program_state.h"
#include "program/report_keeper.h"
#include "program/serial_port.h"
#include "program/sign_on_watch.h"

namespace kestovan {

class Recorder;
class UnsavedData;

struct Program : ProgramState {
    Program(Console& console, SerialPort& port, Clock& clock)
        : console(console), port(port), clock(clock) {}

    ProgramState& state() { return *this; }

    Console& console;
    SerialPort& port;
    Clock& clock;
    // Runs while the program waits; kept across restarts, like the machine.
    IdleWork* idle_work = nullptr;
    // Keeps the whole text of an error report too long for the screen, when there is a place.
    ReportKeeper* report_keeper = nullptr;
    // Takes the error reports when no operator is at the screen (a command without a terminal).
    FailureSink* failure_sink = nullptr;
    // Told of each sign-on where no screen shows it.
    SignOnWatch* sign_on_watch = nullptr;
    // Writes readings and scans to files when the program runs with --record; kept across
    // restarts. The ground only carries it for the screens that record.
    Recorder* recorder = nullptr;
    // Data to save before an error report takes the receive buffer (program/unsaved_data.h).
    UnsavedData* unsaved_data = nullptr;
};

// Thrown by restart_program: the top level discards the state and begins again.
struct RestartProgram {};

// Thrown by report_error once the failure sink has the report: the command ends.
struct FailureReported {};

// Thrown by the exit prompt: the top level returns the status to the operating system.
struct ExitProgram {
    int status = 0;
};

}  // namespace kestovan
