#pragma once
// Readings of the live channel taken back to back, as `kestovan read` takes them but into values
// rather than rows: through the checked readings, so each is handed on only once the module's
// checksum covers it.

#include <vector>

#include "module_session/live_reading.h"
#include "program/program.h"
#include "session/checked_readings.h"

namespace kestovan {

// The readings a call asks for, kept as values until the check that covers them passed.
class LiveReadings : public ReadingKeeper {
  public:
    LiveReadings(Program& p, std::vector<LiveReading>& out) : readings_(p, *this), out_(out) {}

    // Takes the readings `request` asks for into the output, each only once a check covers it.
    void take(const ReadingRequest& request);
    // After a stop from outside: the reading whose reply was all in is taken, a request still
    // under way is withdrawn, so the module stays in live operation.
    void settle() { readings_.settle(); }

    void hold(Program& p, const TakenReading& reading) override;
    void release() override;
    void discard(const HeldStretch&, const ChecksumComparison&) override { held_.clear(); }

  private:
    CheckedReadings readings_;
    std::vector<LiveReading>& out_;
    std::vector<LiveReading> held_;
};

}  // namespace kestovan
