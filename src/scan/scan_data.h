#pragma once
// The scan data, read back from the receive buffer after the scan: one page per scan, a grid of
// control codes against channels, then the end checks.

#include "program/program.h"

namespace kestovan {

// Pages through the received scans; returns on Esc at a page or after the end checks.
void show_scan_data(Program& p);
// One reading into the grid cell of control_code and `channel`.
void show_reading(Program& p, int channel);
// End scan token, drain and checksum after the last whole scan; sets scan_incomplete.
void finish_scan_data(Program& p);

}  // namespace kestovan
