#pragma once
// Readings held until the module's checksum covers them. The module keeps a sum of every byte it
// sends and the program one of every byte it reads; a reading whose bytes were garbled on the line
// reads as a plausible count, and only the comparison of the sums shows it. So no reading is
// handed on before a check that passed after it was read: the check is asked for at least every
// two seconds while readings are taken, and at the end of each call.

#include <vector>

#include "module_session/live_reading.h"
#include "program/program.h"

namespace kestovan {

class ReadingCheck {
  public:
    static constexpr double longest_unchecked_seconds = 2;

    // A reading read at `elapsed` seconds into the run, held until the next check.
    void hold(const LiveReading& reading, double elapsed);
    // Whether the readings held have waited long enough for a check.
    bool due(double elapsed) const;
    // The checksum check (command 135), then the held readings go to `out`. A mismatch ends in the
    // error report, and the readings held are never handed on.
    void confirm(Program& p, std::vector<LiveReading>& out);

  private:
    std::vector<LiveReading> held_;
    double first_held_ = 0;  // when the oldest held reading was read
};

}  // namespace kestovan
