#pragma once
// The module's side of a scan run: preparing the module, the start and its acknowledgement, the
// stop and the cancel. The progress screen and the commands without a screen both run a scan
// through these.

#include "program/program.h"

namespace kestovan {

// After the interval check: signs on in scan operation, sends the set-up block, calibrates (or
// selects the single channel and lets the filter settle), and leaves the start code in
// cmd_code and the size of one scan in bytes_per_scan. False when Esc cancelled the calibration:
// no scan is to start.
bool prepare_scan(Program& p);
// The start frame (with the data byte of the frame before it) and its acknowledgement; the start
// time into scan_start_timer and scan_start_time. A wrong answer is reported.
void acknowledge_scan_start(Program& p);
// The stop frame: the module finishes the scan under way, then sends the end scan token.
void stop_scan(Program& p);
// The cancel byte: the module stops at once.
void cancel_scan(Program& p);
// After a stopped scan's last whole scan was taken: the end scan token must be all that is left.
// Anything else (a scan cut off, nothing, another byte) is reported.
void take_end_scan_token(Program& p);

}  // namespace kestovan
