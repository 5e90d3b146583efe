#pragma once
// The scan configuration screen: which control codes each channel steps through, the interval,
// the scan type; Enter runs a scan, Esc goes back to the live readout.

#include "program/program.h"

namespace kestovan {

// Runs the screen until Esc; returns with `key` holding Esc.
void open_scan_configuration(Program& p);
// The dialog of keys 0-5: the control codes of `channel` (or its code in a Single Channel scan).
void edit_channel_codes(Program& p, int channel);
// Key 7: Single Channel, Normal, Self-Calibration (the last only at gain 1).
void cycle_scan_type(Program& p);

}  // namespace kestovan
