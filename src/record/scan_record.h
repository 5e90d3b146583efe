#pragma once
// A scan run's record: scan-<start>.csv with one row per reading in stream order, and
// scan-<start>.svg, its plot. Both are written from the receive buffer, read without taking a
// byte, before the data pages consume it (or before an error report takes it, or as a signal ends
// the program), so every whole scan is in the files however the run and its pages end.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "program/program.h"

namespace kestovan {

inline constexpr const char* scan_columns =
    "scan,time,scan_type,channel,control_code,count,volts\n";

struct ScanReading {
    enum class Kind { reading, offset_cal, full_scale_cal };
    int scan = 1;  // from 1
    Kind kind = Kind::reading;
    int channel = 0, control_code = 0;  // of a reading
    double count = 0;
    float volts = 0;
};

// A whole scan that the record leaves out: its own framing bytes are not 240 and 15.
struct RejectedScan {
    int scan = 1;
    std::string reason;  // "first byte 165 instead of 240"
};

// The whole scans at the front of a stream of scan data.
struct DecodedScans {
    std::vector<ScanReading> readings;
    std::vector<RejectedScan> rejected;
    int whole_scans = 0;  // the rejected ones included
};

// The whole scans at the front of `bytes`, laid out as the data pages read them for the scan type
// and channel codes of `s`, numbered from `first_scan`. Every scan takes its fixed number of bytes,
// so a framed scan whose own first or last byte is wrong is rejected alone and the scans after it
// still count.
DecodedScans decode_scans(const ProgramState& s, std::span<const uint8_t> bytes,
                          int first_scan = 1);

// What the header says of a run that has ended: its whole scans, the ones rejected, and how it
// ended ("stopped", "signal 15 (SIGTERM)" ...).
struct ScanRunSummary {
    int whole_scans = 0;
    std::vector<RejectedScan> rejected;
    std::string ending;
};
// The header block and column names of a scan run that started (was acknowledged) at `start`. A
// scan streamed by a command begins its file before the summary is known, and leaves it out.
std::string scan_csv_head(const Program& p, const CivilTime& start,
                          const std::optional<ScanRunSummary>& summary);
// One row per reading.
std::string scan_csv_rows(const Program& p, const CivilTime& start,
                          const std::vector<ScanReading>& readings);
// The title of a run's plot: the scan type, its start, interval and `scans`, and the settings.
std::vector<std::string> scan_plot_title(const Program& p, const CivilTime& start, int scans);
// Its plot: one line per channel and control code, volts against seconds since the start.
std::string scan_svg(const Program& p, const CivilTime& start,
                     const std::vector<ScanReading>& readings);

// The moment the module acknowledged the start: the time of the first scan.
void note_scan_start(Program& p);
// Writes the files of the scan run whose data is now in the receive buffer, `ending` saying how
// the run ended.
void record_scan_data(Program& p, std::string_view ending);

}  // namespace kestovan
