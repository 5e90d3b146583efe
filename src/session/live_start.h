#pragma once
// Bringing the module into live operation, where it answers conversion requests one at a time:
// the way into the live readout and into a headless run of readings.

#include "program/program.h"

namespace kestovan {

// Leaves standby, signs on in live operation, checks that the module answers the version
// command (its version byte into device_version) and selects the channel.
void start_live_operation(Program& p);

}  // namespace kestovan
