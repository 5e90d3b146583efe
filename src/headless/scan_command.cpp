#include "headless/scan_command.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "converter/checksum.h"
#include "headless/command_run.h"
#include "headless/file_notes.h"
#include "headless/progress.h"
#include "headless/row_publishing.h"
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
    ScanStream(Program& p, const StopOptions& stop, RowOutput& output, CommandMessages& messages,
               Publisher* publisher)
        : p_(p),
          stop_(stop),
          output_(output),
          messages_(messages),
          progress_(messages, "scans", stop),
          publisher_(publisher) {}

    void run();
    // After a signal or a closed output: the module stops at once, as Esc stops it, the whole
    // scans already received are written and the rest of the stream is read (into the checksum).
    void cut_short();
    // After a signal: the module's checksum over everything read since the last check.
    void verify();
    void complete_output(const RunEnding& ending);

  private:
    // Where the module's scanning stands.
    enum class Engine { idle, running, stopping, stopped };

    int bytes_per_scan() const { return static_cast<int>(p_.bytes_per_scan); }
    bool enough() const { return stop_.count && scans_ >= *stop_.count; }
    bool out_of_time() {
        return stop_.duration_seconds && watch_->elapsed(p_.clock.now()) >= *stop_.duration_seconds;
    }
    // The start frame and its acknowledgement; the scans count their times from it.
    void start_scanning();
    // Takes every whole scan waiting; rows for those within the run's count.
    void take_whole_scans();
    void take_scan();
    // Sleeps until the next scan is in, `seconds` pass or a signal comes; a module silent for
    // longer than a scan's period and a reply's time-out is gone.
    void wait_for_scan(double seconds);
    // After the stop frame: the scans still coming, then the end scan token and the checksum.
    void finish();
    // The checksum over everything read since the last check; a mismatch is reported.
    void check();
    // At the hour or day of --split: the scan stopped and checked, the next file begun when its
    // time has come, and the scan started again.
    void split();
    std::optional<std::string> plot() const;
    // Every file of a run segment has its head: the segment's start, from which the rows' times
    // count.
    std::string head() const { return scan_csv_head(p_, start_, std::nullopt); }
    std::string scans_text() const {
        return std::to_string(in_file_) + (in_file_ == 1 ? " scan" : " scans");
    }

    Program& p_;
    StopOptions stop_;
    RowOutput& output_;
    CommandMessages& messages_;
    Progress progress_;
    std::optional<Stopwatch> watch_;
    CivilTime start_;
    CivilTime stopped_at_;  // when the scan was stopped for a split
    int start_code_ = 0;
    std::int64_t scans_ = 0;    // of the run, for its count
    int segment_scans_ = 0;     // since the last start, numbered from 1
    std::int64_t in_file_ = 0;  // written to the file being written
    Engine engine_ = Engine::idle;
    bool unchecked_ = false;      // bytes read since the last check
    bool check_pending_ = false;  // the checksum request is out, its reply not yet taken
    std::optional<ChecksumComparison> failed_;  // the check that failed
    std::int64_t bytes_taken_ = 0;              // since the last start
    std::int64_t bytes_seen_ = 0;  // taken or waiting at the last look, for the silence watch
    std::optional<Stopwatch> since_byte_;
    PlotLines file_plot_;   // the plot of the file being written
    Publisher* publisher_;  // --mqtt, or none
};

void ScanStream::run() {
    p_.input_buffer_size = streaming_buffer_size;
    // The way the screens take: into live operation first, then the scan start's reset and its
    // sign-on into scan operation.
    start_live_operation(p_);
    // The output is opened once the module has answered, before the scan streams.
    output_.open();
    p_.live_mode = FALSE;
    master_reset(p_);
    prepare_scan(p_);
    start_code_ = p_.cmd_code;
    start_scanning();
    watch_.emplace(p_.clock.now());
    output_.start_file(start_, head(), p_.clock.now());
    describe_run(publisher_, p_, "scan", {});
    for (;;) {
        take_whole_scans();
        if (enough() || out_of_time()) break;
        if (engine_ == Engine::stopped) {
            split();
            continue;
        }
        double left = stop_.duration_seconds
                          ? *stop_.duration_seconds - watch_->elapsed(p_.clock.now())
                          : longest_wait;
        wait_for_scan(std::min(left, longest_wait));
    }
    // After a split the run may end with the module stopped and checked already.
    if (engine_ == Engine::stopped) return;
    stop_scan(p_);
    engine_ = Engine::stopping;
    finish();
}

void ScanStream::start_scanning() {
    p_.cmd_code = static_cast<int16_t>(start_code_);
    acknowledge_scan_start(p_);
    engine_ = Engine::running;
    unchecked_ = true;
    start_ = p_.clock.civil_time();
    segment_scans_ = 0;
    bytes_taken_ = 0;
    bytes_seen_ = 0;
    since_byte_.emplace(p_.clock.now());
}

void ScanStream::wait_for_scan(double seconds) {
    int32_t waiting = waiting_count(p_);
    double now = p_.clock.now();
    if (std::int64_t received = bytes_taken_ + waiting; received != bytes_seen_) {
        bytes_seen_ = received;
        since_byte_.emplace(now);
    }
    double silent_for = since_byte_->elapsed(now);
    double longest_silence = p_.scan_interval + p_.reply_timeout;
    if (silent_for > longest_silence) {
        p_.error_text =
            " Serial port time-out: no scan data for " + fixed_text(silent_for, 1) + " s";
        report_error(p_);
    }
    if (waiting >= bytes_per_scan()) return;
    // Woken by a whole scan, and twice per longest silence at least to see whether bytes came.
    idle(p_, std::min(seconds, longest_silence / 2), bytes_per_scan());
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
    bytes_taken_ += bytes_per_scan();
    int number = segment_scans_ + 1;
    DecodedScans decoded = decode_scans(p_, bytes, number);
    // The stream keeps no sync of its own: a scan whose framing bytes fail ends the run, as the
    // data pages end it.
    if (!decoded.rejected.empty()) {
        p_.error_text = "Scan framing failure";
        report_error(p_);
    }
    if (enough()) return;  // a scan that finished after the count was reached
    ++scans_;
    ++segment_scans_;
    const std::vector<ScanReading>& readings = decoded.readings;
    double now = p_.clock.now();
    output_.add_row(scan_csv_rows(p_, start_, readings), now);
    ++in_file_;
    if (!readings.empty())
        publish_scan(publisher_,
                     civil_time_after(start_, (readings.front().scan - 1) * p_.scan_interval),
                     readings);
    if (output_.takes_plots()) file_plot_.add(readings, p_.scan_interval);
    progress_.step(scans_, watch_->elapsed(now), readings.empty() ? 0 : readings.back().volts);
    // The next scan belongs to the next file: the scan stops now, so that the file can close
    // with its checksum verdict.
    CivilTime next = civil_time_after(start_, segment_scans_ * p_.scan_interval);
    if (engine_ == Engine::running && output_.file_ends_before(next) && !enough()) {
        stopped_at_ = p_.clock.civil_time();
        stop_scan(p_);
        engine_ = Engine::stopping;
        finish();
    }
}

void ScanStream::finish() {
    // The scan under way finishes; then nothing more comes for a reply time-out but the token.
    for (int32_t before = -1; waiting_count(p_) != before;) {
        take_whole_scans();
        before = waiting_count(p_);
        pause_for(p_, p_.reply_timeout);
    }
    take_end_scan_token(p_);
    engine_ = Engine::stopped;
    check();
}

void ScanStream::check() {
    if (!check_pending_) {
        request_checksum(p_);
        check_pending_ = true;
    }
    ChecksumComparison sums = take_checksum_reply(p_);
    check_pending_ = false;
    if (!sums.agrees) {
        failed_ = sums;
        messages_.error("kestovan: the rows of this run failed the check: " +
                        checksum_failed_text(sums));
        report_checksum_mismatch(p_, sums);
    }
    unchecked_ = false;
}

void ScanStream::split() {
    // The next file begins when its time has come, unless the run's time is up first.
    for (CivilTime t = p_.clock.civil_time(); !output_.file_ends_before(t);
         t = p_.clock.civil_time()) {
        if (out_of_time()) return;
        double wait = output_.seconds_to_next_file(t);
        if (stop_.duration_seconds)
            wait = std::min(wait, *stop_.duration_seconds - watch_->elapsed(p_.clock.now()));
        idle(p_, std::max(wait, 0.001));
    }
    std::string plot_svg = plot().value_or("");
    bool plotted = output_.takes_plots();
    int scans_in_file = static_cast<int>(in_file_);
    start_scanning();
    std::string gap = "the scan stopped at " + iso_time_text(stopped_at_) +
                      " for the link checksum and started again at " + iso_time_text(start_);
    output_.add_note(end_note(start_, "split, " + gap + " in the next file",
                              std::to_string(scans_in_file) + " scans", checksum_ok),
                     p_.clock.now());
    output_.end_file(plotted ? std::optional<std::string>(plot_svg) : std::nullopt);
    file_plot_.clear();
    in_file_ = 0;
    output_.start_file(start_, head(), p_.clock.now());
    output_.add_note("# gap: " + gap + "; no scans between\n", p_.clock.now());
}

void ScanStream::cut_short() {
    if (engine_ != Engine::running && engine_ != Engine::stopping) return;
    engine_ = Engine::stopped;
    cancel_scan(p_);
    take_whole_scans();
    // What is left of a scan cut off still counts in the checksum.
    drain_input(p_);
}

void ScanStream::verify() {
    if (unchecked_ || check_pending_) check();
}

void ScanStream::complete_output(const RunEnding& ending) {
    std::string verdict =
        failed_ ? std::string(checksum_failed) + " (" + checksum_sums_text(*failed_) +
                      "): the rows of this file failed the check"
        : unchecked_ || check_pending_ || engine_ == Engine::idle ? std::string(not_checked)
                                                                  : std::string(checksum_ok);
    std::string how = how_it_ended(ending, enough() ? "count reached" : "time up");
    output_.add_note(end_note(p_.clock.civil_time(), how, scans_text(), verdict), p_.clock.now());
    output_.end_file(plot());
}

std::optional<std::string> ScanStream::plot() const {
    if (!output_.takes_plots()) return std::nullopt;
    return scan_plot_svg(file_plot_.plot(scan_plot_title(p_, start_, file_plot_.scans())));
}

}  // namespace

int scan_command(Program& p, const StopOptions& stop, RowOutput& output, CommandMessages& messages,
                 Publisher* publisher) {
    ScanStream stream(p, stop, output, messages, publisher);
    return run_command(p, messages, output,
                       {.work = [&] { stream.run(); },
                        .stop_cleanly = [&] { stream.cut_short(); },
                        .verify = [&] { stream.verify(); },
                        .complete_output = [&](const RunEnding& e) { stream.complete_output(e); }});
}

}  // namespace kestovan
