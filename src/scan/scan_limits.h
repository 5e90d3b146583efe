#pragma once
// The shortest and longest scan interval for the current settings, the averaging reduction when
// even the longest is too short, and the interval's three timer codes.

#include "program/program.h"

namespace kestovan {

// Shows the limits and, when ask_scan_interval is TRUE, asks for an interval; returns once the
// interval lies within the limits and its codes match it, or at once when nothing is to be
// scanned.
void check_scan_interval(Program& p);

}  // namespace kestovan
