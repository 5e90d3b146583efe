#pragma once
// A scan run's record: scan-<start>.csv with one row per reading in stream order, and
// scan-<start>.svg, its plot. Both are written from the receive buffer, read without taking a
// byte, before the data pages consume it, so every whole scan is in the files however the
// operator leaves the pages.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// The readings of the whole scans at the front of `bytes`, laid out as the data pages read them
// for the scan type and channel codes of `s`, numbered from `first_scan`. A framed scan counts
// only when it begins with 240 and ends with 15, as the pages check; decoding stops before the
// first that does not.
std::vector<ScanReading> decode_scans(const ProgramState& s, std::span<const uint8_t> bytes,
                                      int first_scan = 1);

// The CSV text of a scan run that started (was acknowledged) at `start`: the header block with
// the column names, and one row per reading.
struct ScanCsv {
    std::string head;
    std::string rows;
};
ScanCsv scan_csv(const Program& p, const CivilTime& start,
                 const std::vector<ScanReading>& readings);
// The header block and column names alone; the count of whole scans is left out when it is not
// known as the file begins (a scan streamed by a command).
std::string scan_csv_head(const Program& p, const CivilTime& start,
                          std::optional<size_t> whole_scans);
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
// Writes the files of the scan run whose data is now in the receive buffer.
void record_scan_data(Program& p);

}  // namespace kestovan
