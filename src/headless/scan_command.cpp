#include "headless/scan_command.h"

#include <cstdint>
#include <vector>

#include "converter/checksum.h"
#include "headless/command_run.h"
#include "headless/progress.h"
#include "link/cancel.h"
#include "link/command_set.h"
#include "link/link.h"
#include "program/error_report.h"
#include "program/scan_settings.h"
#include "program/waiting.h"
#include "record/plot_lines.h"
#include "record/record_text.h"
#include "record/scan_record.h"
#include "scan/scan_exchange.h"
#include "session/live_start.h"

namespace kestovan {

namespace {

// The scans are read as they come, so the receive buffer only ever holds a few: the largest
// buffer leaves room for any scan whatever the configuration's size.
constexpr int16_t streaming_buffer_size = 32767;
// A wait with nothing to wait for but the next scan or a signal still wakes now and then.
constexpr double longest_wait = 3600;

class ScanStream {
  public:
    ScanStream(Program& p, const StopOptions& stop, RowOutput& output, CommandMessages& messages)
        : p_(p), stop_(stop), output_(output), progress_(messages, "scans", stop) {}

    void run();
    // After a signal or a closed output: the module stops at once, as Esc stops it, and the
    // whole scans already received are written.
    void cut_short();
    void complete_output() { output_.end_file(plot()); }

  private:
    int bytes_per_scan() const { return static_cast<int>(p_.bytes_per_scan); }
    bool enough() const { return stop_.count && scans_ >= *stop_.count; }
    bool out_of_time() {
        return stop_.duration_seconds && watch_->elapsed(p_.clock.now()) >= *stop_.duration_seconds;
    }
    // Takes every whole scan waiting; rows for those within the run's count.
    void take_whole_scans();
    void take_scan();
    // Sleeps until the next scan is in, `seconds` pass or a signal comes.
    void wait_for_scan(double seconds);
    // After the stop frame: the scans still coming, then the end scan token and the checksum.
    void finish();
    std::optional<std::string> plot() const;
    // Every file of the run has its head: the run's start, from which the rows' times count.
    std::string head() const { return scan_csv_head(p_, start_, std::nullopt); }

    Program& p_;
    StopOptions stop_;
    RowOutput& output_;
    Progress progress_;
    std::optional<Stopwatch> watch_;
    CivilTime start_;
    std::int64_t scans_ = 0;
    bool scanning_ = false;
    PlotLines file_plot_;  // the plot of the file being written
};

void ScanStream::run() {
    p_.input_buffer_size = streaming_buffer_size;
    // The way the screens take: into live operation first (its first sign-on also sets up the
    // DAC, which a module in scan operation would take for the scan's set-up block), then the
    // scan start's reset and its sign-on into scan operation.
    start_live_operation(p_);
    // The output is opened once the module has answered, before the scan streams.
    output_.open();
    p_.live_mode = FALSE;
    master_reset(p_);
    prepare_scan(p_);
    acknowledge_scan_start(p_);
    scanning_ = true;
    start_ = p_.clock.civil_time();
    watch_.emplace(p_.clock.now());
    output_.start_file(start_, head(), p_.clock.now());
    for (;;) {
        take_whole_scans();
        if (enough() || out_of_time()) break;
        double left = stop_.duration_seconds
                          ? *stop_.duration_seconds - watch_->elapsed(p_.clock.now())
                          : longest_wait;
        wait_for_scan(std::min(left, longest_wait));
    }
    stop_scan(p_);
    scanning_ = false;
    finish();
}

void ScanStream::wait_for_scan(double seconds) {
    int32_t missing = bytes_per_scan() - waiting_count(p_);
    if (missing <= 0) return;
    idle(p_, seconds, missing);
}

void ScanStream::take_whole_scans() {
    while (waiting_count(p_) >= bytes_per_scan()) take_scan();
}

void ScanStream::take_scan() {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(bytes_per_scan()));
    // Every byte enters the running checksum, as the data pages read it.
    for (int i = 0; i < bytes_per_scan(); ++i) {
        read_reply_byte(p_);
        bytes.push_back(static_cast<uint8_t>(p_.rx_byte));
    }
    int number = static_cast<int>(scans_ + 1);
    DecodedScans decoded = decode_scans(p_, bytes, number);
    // The stream keeps no sync of its own: a scan whose framing bytes fail ends the run, as the
    // data pages end it.
    if (!decoded.rejected.empty()) {
        p_.error_text = "Scan framing failure";
        report_error(p_);
    }
    if (enough()) return;  // a scan that finished after the count was reached
    ++scans_;
    const std::vector<ScanReading>& readings = decoded.readings;
    CivilTime t = civil_time_after(start_, (number - 1) * p_.scan_interval);
    double now = p_.clock.now();
    if (output_.file_ends_before(t)) {
        output_.end_file(plot());
        file_plot_.clear();
        output_.start_file(t, head(), now);
    }
    output_.add_row(scan_csv_rows(p_, start_, readings), now);
    if (output_.takes_plots()) file_plot_.add(readings, p_.scan_interval);
    progress_.step(scans_, watch_->elapsed(now), readings.empty() ? 0 : readings.back().volts);
}

void ScanStream::finish() {
    // The scan under way finishes; then nothing more comes for a reply time-out but the token.
    for (int32_t before = -1; waiting_count(p_) != before;) {
        take_whole_scans();
        before = waiting_count(p_);
        pause_for(p_, p_.reply_timeout);
    }
    // Less than a scan is left: the token alone, or a scan cut off, or nothing at all.
    int32_t left = waiting_count(p_);
    if (left > 1) p_.error_text = "Last scan was incomplete";
    if (left == 1) read_reply_byte(p_);
    if (left == 0 || (left == 1 && p_.rx_byte != command::end_scan_token))
        p_.error_text = "No end scan token";
    if (left != 1 || p_.rx_byte != command::end_scan_token) report_error(p_);
    checksum_check(p_);
}

void ScanStream::cut_short() {
    if (!scanning_) return;
    scanning_ = false;
    cancel_scan(p_);
    take_whole_scans();
}

std::optional<std::string> ScanStream::plot() const {
    if (!output_.takes_plots()) return std::nullopt;
    return scan_plot_svg(file_plot_.plot(scan_plot_title(p_, start_, file_plot_.scans())));
}

}  // namespace

int scan_command(Program& p, const StopOptions& stop, RowOutput& output,
                 CommandMessages& messages) {
    ScanStream stream(p, stop, output, messages);
    return run_command(
        p, messages, output,
        {[&] { stream.run(); }, [&] { stream.cut_short(); }, [&] { stream.complete_output(); }});
}

}  // namespace kestovan
