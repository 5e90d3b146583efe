#include "module_session/session_machine.h"

namespace kestovan {

namespace {

// The simulated module first, when there is one: the port names then lead to it.
PortMap ports_with(const MachineSetup& setup, std::unique_ptr<sim::PtyHost>& module) {
    PortMap ports = setup.ports;
    if (setup.simulate) module = sim::simulate_module(ports, *setup.simulate);
    return ports;
}

}  // namespace

SessionMachine::SessionMachine(const MachineSetup& setup, Terminal& terminal)
    : ports_(ports_with(setup, module_)),
      port_(ports_),
      console_(terminal),
      program_(console_, port_, clock_) {}

}  // namespace kestovan
