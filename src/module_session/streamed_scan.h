#pragma once
// A scan run streamed to its caller: the module is prepared and started as the scan screen starts
// it, each whole scan is taken from the receive buffer as soon as it has arrived (its framing
// bytes checked), so a run is not bounded by the receive buffer, and at the end the module is
// stopped as the "any key" stop stops it, with the end scan token and the checksum checked.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "program/program.h"
#include "record/scan_record.h"

namespace kestovan {

struct TakenScan {
    uint32_t number = 1;  // from 1
    int64_t utc_ns = 0;   // the run's start plus (number - 1) intervals, as the record files time
                          // a scan: nanoseconds since 1970 (UTC)
    std::vector<ScanReading> readings;
};

struct ScanControl {
    // Whole scans to take; the run stops once they are in, and any that finishes after them is
    // read and checked but not taken.
    std::optional<int64_t> scans;
    // Or the seconds from the start's acknowledgement.
    std::optional<double> seconds;
    // Asked after every wake of the run: true stops the run as the count does (may be empty).
    std::function<bool()> stop_requested;
    // Each whole scan, in order, the scans that finish after a stop request included.
    std::function<void(TakenScan&&)> take;
};

// Runs the scan set in `p` (its interval checked) from live operation to the checksum at its end.
// `scanning` is true while the module sends scans, so a stop knows to cut the run short. A module
// that sends nothing for a scan interval and a reply time-out is reported as timed out.
void run_streamed_scan(Program& p, ScanControl& control, bool& scanning);

// Cuts the run short at once (the cancel byte), as Esc does; nothing more is read.
void cut_scan_short(Program& p);

}  // namespace kestovan
