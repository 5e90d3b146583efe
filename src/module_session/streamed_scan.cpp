#include "module_session/streamed_scan.h"

#include <algorithm>
#include <span>

#include "converter/checksum.h"
#include "link/cancel.h"
#include "link/command_set.h"
#include "link/link.h"
#include "module_session/utc_time.h"
#include "program/error_report.h"
#include "program/waiting.h"
#include "scan/scan_exchange.h"

namespace kestovan {

namespace {

// The scans are read as they come, so the receive buffer only ever holds a few: the largest
// buffer leaves room for any scan whatever its size.
constexpr int16_t streaming_buffer_size = 32767;
constexpr double longest_wait = 3600;

class ScanStreamer {
  public:
    ScanStreamer(Program& p, ScanControl& control, bool& scanning)
        : p_(p), control_(control), scanning_(scanning) {}

    void run();

  private:
    int bytes_per_scan() const { return static_cast<int>(p_.bytes_per_scan); }
    bool counted_out() const { return control_.scans && taken_ >= *control_.scans; }
    double elapsed();
    bool enough();
    void take_whole_scans();
    void take_scan();
    // Sleeps until the next scan is in, the run's time is up, a wake or the silence limit.
    void wait_for_scan();
    void finish();

    Program& p_;
    ScanControl& control_;
    bool& scanning_;
    int64_t start_utc_ = 0;
    int64_t taken_ = 0;
    uint32_t read_ = 0;   // whole scans read, taken or not
    double started_ = 0;  // on the steady clock
    // The stream's last sign of life: bytes waiting and when that count last grew.
    int32_t last_waiting_ = 0;
    double last_growth_ = 0;
};

double ScanStreamer::elapsed() {
    return p_.clock.now() - started_;
}

bool ScanStreamer::enough() {
    if (counted_out()) return true;
    if (control_.seconds && elapsed() >= *control_.seconds) return true;
    return control_.stop_requested && control_.stop_requested();
}

void ScanStreamer::run() {
    p_.input_buffer_size = streaming_buffer_size;
    // The way the scan screen starts a scan from the live readout: the reset, then the sign-on
    // into scan operation.
    p_.live_mode = FALSE;
    master_reset(p_);
    if (!prepare_scan(p_)) return;
    scanning_ = true;
    acknowledge_scan_start(p_);
    start_utc_ = utc_nanoseconds(p_.clock.civil_time());
    started_ = p_.clock.now();
    last_growth_ = 0;
    while (!enough()) {
        take_whole_scans();
        if (enough()) break;
        wait_for_scan();
    }
    stop_scan(p_);
    finish();
    scanning_ = false;
}

void ScanStreamer::wait_for_scan() {
    int32_t waiting = waiting_count(p_);
    double now = elapsed();
    if (waiting != last_waiting_) {
        last_waiting_ = waiting;
        last_growth_ = now;
    }
    // A module that stays silent for a whole interval and a reply's time has gone.
    double silence_limit = p_.scan_interval + p_.reply_timeout;
    if (now - last_growth_ > silence_limit) {
        p_.error_text = " Serial port time-out";
        report_error(p_);
    }
    double seconds = std::min(longest_wait, last_growth_ + silence_limit - now);
    if (control_.seconds) seconds = std::min(seconds, *control_.seconds - now);
    int32_t missing = bytes_per_scan() - waiting;
    if (missing > 0) idle(p_, std::max(seconds, 0.0), missing);
}

void ScanStreamer::take_whole_scans() {
    while (waiting_count(p_) >= bytes_per_scan()) take_scan();
    last_waiting_ = waiting_count(p_);
}

void ScanStreamer::take_scan() {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(bytes_per_scan()));
    // Every byte enters the running checksum, as the data pages read it.
    for (int i = 0; i < bytes_per_scan(); ++i) {
        read_reply_byte(p_);
        bytes.push_back(static_cast<uint8_t>(p_.rx_byte));
    }
    ++read_;
    DecodedScans decoded = decode_scans(p_, bytes, static_cast<int>(read_));
    // The stream keeps no sync of its own: a scan whose framing bytes fail ends the run, as the
    // data pages end it.
    if (!decoded.rejected.empty()) {
        p_.error_text = "Scan framing failure";
        report_error(p_);
    }
    last_growth_ = elapsed();
    if (counted_out()) return;
    ++taken_;
    auto offset = static_cast<int64_t>((read_ - 1) * p_.scan_interval * 1e9);
    control_.take(TakenScan{read_, start_utc_ + offset, std::move(decoded.readings)});
}

void ScanStreamer::finish() {
    // The scan under way finishes; then nothing more comes for a reply time-out but the token.
    for (int32_t before = -1; waiting_count(p_) != before;) {
        take_whole_scans();
        before = waiting_count(p_);
        pause_for(p_, p_.reply_timeout);
    }
    take_end_scan_token(p_);
    checksum_check(p_);
}

}  // namespace

void run_streamed_scan(Program& p, ScanControl& control, bool& scanning) {
    ScanStreamer(p, control, scanning).run();
}

void cut_scan_short(Program& p) {
    p.cmd_data = command::cancel;
    send_byte(p, command::cancel);
}

}  // namespace kestovan
