#pragma once
// What a failing serial port does to the program: while a sign-on runs, the port is quietly
// reopened at 300 baud and the sign-on goes on; at any other time the error report names the
// failure.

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

}  // namespace kestovan
