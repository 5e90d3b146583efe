#pragma once
// The machine a session with a module runs on: the serial port, on a device or on the simulated
// module (served on a pseudo-terminal by a thread of its own, so the real serial code is what
// talks to it), the wall clock, and a console on the terminal the top chooses.

#include <memory>
#include <optional>

#include "clock/system_clock.h"
#include "console/console.h"
#include "link/port_map.h"
#include "link/posix_serial_port.h"
#include "program/program.h"
#include "pty_host.h"

namespace kestovan {

struct MachineSetup {
    PortMap ports;
    // The simulated module, set up by these switches, in place of the devices.
    std::optional<sim::SimulationSetup> simulate;
};

class SessionMachine {
  public:
    // Throws std::exception when the simulated module cannot be started.
    SessionMachine(const MachineSetup& setup, Terminal& terminal);
    SessionMachine(const SessionMachine&) = delete;
    SessionMachine& operator=(const SessionMachine&) = delete;

    Program& program() { return program_; }
    // Where "COM1:" and "COM2:" lead.
    const PortMap& ports() const { return ports_; }

  private:
    // Declared first, so it stops serving only after the port is closed.
    std::unique_ptr<sim::PtyHost> module_;
    PortMap ports_;
    PosixSerialPort port_;
    SystemClock clock_;
    Console console_;
    Program program_;
};

}  // namespace kestovan
