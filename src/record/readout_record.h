#pragma once
// The live readout's record: readout-<entry time>.csv, one row for every reading line shown.

#include <string>

#include "clock/clock.h"
#include "program/program.h"

namespace kestovan {

inline constexpr const char* readout_columns =
    "time,channel,count,volts,max_min_volts,resolution_bits,gain,polarity,word_bits,"
    "sample_rate_hz,averaging,dac_enabled\n";

// One live readout session while recording: notes the time of entry when made, creates the
// file with start(), and leaves it complete however the readout ends (Esc, an error report, the
// end of the program).
class ReadoutRecord {
  public:
    explicit ReadoutRecord(Program& p);
    ~ReadoutRecord();
    ReadoutRecord(const ReadoutRecord&) = delete;
    ReadoutRecord& operator=(const ReadoutRecord&) = delete;
    // After the module has answered: the header holds its version byte.
    void start();

  private:
    Program& p_;
    CivilTime entry_;
};

// What max_min_volts spans: on the screen, the readings since the last Space (from 0 V until
// the first); in a run without a screen, every reading of the run from its first.
enum class MaxMinSpan { since_space, whole_run };

// The header block and column names of a readout record that starts at `start`.
std::string readout_head(const Program& p, const CivilTime& start,
                         MaxMinSpan span = MaxMinSpan::since_space);
// The row of the reading line just written, at time `t`, its line end included.
std::string readout_row(const ProgramState& s, const CivilTime& t);
// Adds that row to the open readout file, if any.
void record_reading_line(Program& p);

}  // namespace kestovan
