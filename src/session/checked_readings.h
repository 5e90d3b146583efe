#pragma once
// Readings a script can trust: conversions taken back to back from a module in live operation,
// each handed on only once the module's link checksum has confirmed the bytes it came in, so a
// garbled byte on the line never becomes a good reading. The next request goes out as soon as a
// reply is in and the reading is evaluated while the module converts; at least every two seconds,
// and at the end, the module is asked for its checksum instead, and what it covers goes on.
//
// The commands without a screen and the Python module take their readings through this; each
// keeps what it holds in its own form (rows of text, arrays).

#include <cstdint>
#include <optional>

#include "clock/clock.h"
#include "clock/stopwatch.h"
#include "converter/checksum.h"
#include "program/program.h"

namespace kestovan {

// Readings taken but not yet covered by a check that passed.
struct HeldStretch {
    std::int64_t readings = 0;
    CivilTime first, last;  // when the first and the last of them arrived
};

// A reading just taken: its count is in reading_count.
struct TakenReading {
    CivilTime t;              // when its reply was in
    double now = 0;           // the same moment on the program's clock
    std::int64_t number = 0;  // from 1
    double seconds = 0;       // since the first request
};

// What a top does with the readings: keeps each one until it is told whether it may go on.
class ReadingKeeper {
  public:
    virtual ~ReadingKeeper() = default;
    // Called while the module converts the next one.
    virtual void hold(Program& p, const TakenReading& reading) = 0;
    // The check that covers every reading held so far passed: they go on, in order.
    virtual void release() = 0;
    // The check failed: the readings held (`stretch`) are dropped. The error report follows.
    virtual void discard(const HeldStretch& stretch, const ChecksumComparison& sums) = 0;
};

struct ReadingLimits {
    std::optional<std::int64_t> count;
    std::optional<double> duration_seconds;  // counted from the first request
};

class CheckedReadings {
  public:
    // The longest time from one check to the next.
    static constexpr double check_interval = 2.0;

    CheckedReadings(Program& p, ReadingKeeper& keeper) : p_(p), keeper_(keeper) {}

    // Calibrates when due, then takes readings until the count is reached or the time is up (a
    // request then under way is withdrawn, as a signal withdraws it), then makes the last check.
    // Failures end in the error report: a mismatch after the keeper has discarded.
    void run(const ReadingLimits& limits);
    // After run was left from outside (a signal): the reading whose reply was all in when it came
    // is taken, a request still under way is withdrawn. Sends nothing else.
    void settle();
    // After settle: the last check, when readings or bytes since the last one need it.
    void finish();

    // Readings not yet covered by a check that passed.
    const HeldStretch& held() const { return held_; }
    std::int64_t taken() const { return taken_; }
    // Everything read so far is covered by a check that passed.
    bool verified() const { return started_ && !unchecked_; }
    // How the run ended when run() returned: the count was reached, or the time was up.
    bool count_reached() const { return count_reached_; }

  private:
    enum class Pending { nothing, reading, check };

    void request_reading();
    // Waits for the reply; false when the time ran out first (the request then withdrawn).
    bool await_reading();
    TakenReading take_reading();
    void withdraw_reading();
    bool check_due(double now);
    void request_check();
    void take_check();

    Program& p_;
    ReadingKeeper& keeper_;
    ReadingLimits limits_;
    Pending pending_ = Pending::nothing;
    bool started_ = false;
    bool withdrawing_ = false;  // a cancel sent, its answer not yet drained
    // Bytes have been read since the last check that passed.
    bool unchecked_ = false;
    HeldStretch held_;
    std::int64_t taken_ = 0;
    bool count_reached_ = false;
    std::optional<Stopwatch> watch_;        // from the first request
    std::optional<Stopwatch> since_check_;  // from the last check's request
    std::optional<Stopwatch> since_request_;
    double reading_seconds_ = 0;  // from request to reply, the last reading
};

}  // namespace kestovan
