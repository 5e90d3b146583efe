#pragma once
// The shortest and longest scan interval for the current settings, the averaging reduction when
// even the longest is too short, and the interval's three timer codes.

#include "program/program.h"

namespace kestovan {

// Shows the limits and, when ask_scan_interval is TRUE, asks for an interval; returns once the
// interval lies within the limits and its codes match it, or at once when nothing is to be
// scanned.
void check_scan_interval(Program& p);

// The arithmetic of the check, for a scan started without questions:
// The shortest interval the settings allow (the converter's time for every reading, or the
// line's time for the scan's bytes when that is longer: transfer_time) and the longest (the
// interval timer's width), in seconds, and the timer's ticks per second.
void compute_interval_bounds(ProgramState& s);
// Both bounds rounded down to whole timer ticks, as the check shows and compares them.
void round_interval_bounds(ProgramState& s);
// Splits scan_interval, less one tick, into the timer's three codes and stores the interval the
// timer will really keep. False when the interval does not fit the codes at all.
bool encode_interval(ProgramState& s);
// Whether the stored interval lies within the rounded bounds.
bool interval_within_bounds(const ProgramState& s);

}  // namespace kestovan
