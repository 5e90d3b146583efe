#include "record/recorder.h"

#include <algorithm>
#include <limits>

#include "record/record_text.h"

namespace kestovan {

namespace {
constexpr double flush_period_seconds = 1.0;
// A very fast readout writes before a second is up rather than holding a large buffer.
constexpr size_t flush_size = 64 * 1024;
}  // namespace

std::string Recorder::free_name(const std::string& prefix, const CivilTime& t,
                                std::initializer_list<std::string_view> extensions) {
    std::string stem = prefix + "-" + file_stamp(t);
    for (int n = 1;; ++n) {
        std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
        bool taken = false;
        for (std::string_view extension : extensions)
            taken = taken || store_.exists(name + std::string(extension));
        if (!taken) return name;
    }
}

void Recorder::open_readout(const CivilTime& entry, std::string_view head, double now) {
    close_readout();
    if (stopped_) return;
    try {
        readout_ = store_.create(free_name("readout", entry, {".csv"}) + ".csv");
        // The header goes out at once, so a directory that cannot take it is known at entry.
        readout_->write(head);
        last_write_ = now;
    } catch (const RecordError& failure) {
        stop(failure);
    }
}

void Recorder::add_readout_row(std::string_view row, double now) {
    if (!readout_) return;
    buffered_ += row;
    if (buffered_.size() >= flush_size) flush(now);
    flush_if_due(now);
}

bool Recorder::flush_due(double now) const {
    double since = now - last_write_;
    // A time of day below the last write means midnight has passed.
    return since >= flush_period_seconds || since < 0;
}

void Recorder::flush_if_due(double now) {
    if (readout_ && flush_due(now)) flush(now);
}

// Reckoned from the same difference as flush_due: a wait that finds the rows not yet due is
// given more than no time at all. (last_write_ + 1 - now, rounded differently, could be 0 a
// moment before the rows are due, and a wait of 0 again and again is a spin.)
double Recorder::seconds_to_flush(double now) const {
    if (!readout_ || buffered_.empty()) return std::numeric_limits<double>::infinity();
    return flush_due(now) ? 0 : flush_period_seconds - (now - last_write_);
}

void Recorder::flush(double now) {
    last_write_ = now;
    if (!readout_ || buffered_.empty()) return;
    try {
        readout_->write(buffered_);
        buffered_.clear();
    } catch (const RecordError& failure) {
        stop(failure);
    }
}

void Recorder::close_readout() {
    if (!readout_) return;
    flush(last_write_);
    if (!readout_) return;
    try {
        std::unique_ptr<RecordSink> file = std::move(readout_);
        file->close();
    } catch (const RecordError& failure) {
        stop(failure);
    }
}

void Recorder::write_scan(const CivilTime& start, std::string_view csv, std::string_view svg) {
    if (stopped_) return;
    try {
        std::string name = free_name("scan", start, {".csv", ".svg"});
        for (auto [extension, content] : {std::pair{".csv", csv}, std::pair{".svg", svg}}) {
            std::unique_ptr<RecordSink> file = store_.create(name + extension);
            file->write(content);
            file->close();
        }
    } catch (const RecordError& failure) {
        stop(failure);
    }
}

void Recorder::stop(const RecordError& failure) {
    if (!stopped_) stop_message_ = std::string("Recording stopped: ") + failure.what();
    stopped_ = true;
    readout_.reset();
    buffered_.clear();
}

double Recorder::before_wait(double now, double seconds) {
    flush_if_due(now);
    return std::min(seconds, seconds_to_flush(now));
}

std::optional<std::string> Recorder::take_stop_message() {
    std::optional<std::string> message = std::move(stop_message_);
    stop_message_.reset();
    return message;
}

void attach_recorder(Program& p, Recorder& recorder) {
    p.recorder = &recorder;
    p.idle_work = &recorder;
}

}  // namespace kestovan
