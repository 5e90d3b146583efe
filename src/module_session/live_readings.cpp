#include "module_session/live_readings.h"

#include "clock/stopwatch.h"
#include "converter/conversion.h"
#include "link/command_set.h"
#include "link/link.h"
#include "module_session/utc_time.h"
#include "program/error_report.h"
#include "session/calibration.h"

namespace kestovan {

namespace {

// Seconds since the run began, on the steady clock: setting the wall clock changes nothing.
class RunTime {
  public:
    explicit RunTime(Program& p) : p_(p), watch_(p.clock.now()) {}
    double elapsed() const { return watch_.elapsed(p_.clock.now()); }

  private:
    Program& p_;
    Stopwatch watch_;
};

void send_request(Program& p, bool& pending) {
    send_frame(p, command::conversion, 0);
    pending = true;
}

// The reply to the request under way: its token and its count into reading_count.
void take_reply(Program& p, bool& pending) {
    p.expected_bytes = static_cast<int16_t>(p.bytes_per_reading + 1);
    await_reply(p, false);
    pending = false;
    read_reply_byte(p);
    if (p.rx_byte != command::conversion) {
        p.error_text = " Get conv token failure";
        report_error(p);
    }
    read_conversion_count(p);
}

}  // namespace

void take_readings(Program& p, const ReadingRequest& request, std::vector<LiveReading>& out,
                   bool& conversion_pending) {
    if (p.recalibration_due) system_calibration(p);
    RunTime run(p);
    auto more = [&](int64_t taken, double elapsed) {
        if (request.count) return taken < *request.count;
        return request.seconds && elapsed < *request.seconds;
    };
    ReadingCheck check;
    int64_t taken = 0;
    if (!more(taken, 0)) return;
    send_request(p, conversion_pending);
    for (;;) {
        take_reply(p, conversion_pending);
        int64_t utc = utc_nanoseconds(p.clock.civil_time());
        double elapsed = run.elapsed();
        ++taken;
        bool go_on = more(taken, elapsed);
        // A check needs the line to itself: the next request waits for it.
        bool check_now = check.due(elapsed);
        if (go_on && !check_now) send_request(p, conversion_pending);
        count_to_volts(p);
        check.hold({utc, static_cast<uint8_t>(p.channel), static_cast<uint32_t>(p.reading_count),
                    p.reading_volts},
                   elapsed);
        if (!go_on) break;
        if (check_now) {
            check.confirm(p, out);
            send_request(p, conversion_pending);
        }
    }
    check.confirm(p, out);
}

}  // namespace kestovan
