#pragma once
// Running a scan: the module is prepared and started, and a progress screen follows the data
// collecting in the receive buffer until the scan stops.

#include "program/program.h"

namespace kestovan {

// Prepares the module and runs the scan; returns to the scan configuration screen.
void start_scan(Program& p);
// From the start frame to the data display.
void run_scan(Program& p);

}  // namespace kestovan
