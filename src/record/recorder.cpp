#include "record/recorder.h"

#include <algorithm>
#include <limits>

#include "record/record_text.h"

namespace kestovan {

namespace {
constexpr double flush_period_seconds = 1.0;
// A very fast readout writes before a second is up rather than holding a large buffer.
constexpr size_t flush_size = 64 * 1024;

// Writes `rows`, each ended by its line end. When the write fails part way, the file is cut back
// to the end of the last row that reached it whole, and the failure goes on to the caller.
void write_rows(RecordSink& file, std::string_view rows) {
    uint64_t from = file.size();
    try {
        file.write(rows);
    } catch (const RecordError&) {
        uint64_t written = file.size() > from ? file.size() - from : 0;
        auto through = static_cast<size_t>(std::min<uint64_t>(written, rows.size()));
        size_t line_end = rows.substr(0, through).rfind('\n');
        uint64_t whole = line_end == std::string_view::npos ? from : from + line_end + 1;
        try {
            if (file.size() != whole) file.cut_to(whole);
        } catch (const RecordError&) {
            // Nothing more can be done for this file; the first failure is the one reported.
        }
        throw;
    }
}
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

std::unique_ptr<RecordSink> Recorder::create_with_head(const std::string& name,
                                                       std::string_view head) {
    std::unique_ptr<RecordSink> file = store_.create(name);
    try {
        file->write(head);
    } catch (const RecordError&) {
        file.reset();
        store_.remove(name);
        throw;
    }
    return file;
}

void Recorder::open_readout(const CivilTime& entry, std::string_view head, double now) {
    close_readout();
    if (stopped_) return;
    try {
        // The header goes out at once, so a directory that cannot take it is known at entry.
        readout_ = create_with_head(free_name("readout", entry, {".csv"}) + ".csv", head);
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
        write_rows(*readout_, buffered_);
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

void Recorder::write_scan(const CivilTime& start, std::string_view csv_head,
                          std::string_view csv_rows, std::string_view svg) {
    if (stopped_) return;
    try {
        std::string name = free_name("scan", start, {".csv", ".svg"});
        std::unique_ptr<RecordSink> csv = create_with_head(name + ".csv", csv_head);
        write_rows(*csv, csv_rows);
        csv->close();
        // The plot is all or nothing: a part of a picture shows nothing a reader can trust.
        write_whole(name + ".svg", svg);
    } catch (const RecordError& failure) {
        stop(failure);
    }
}

void Recorder::write_whole(const std::string& name, std::string_view text) {
    std::unique_ptr<RecordSink> file = create_with_head(name, text);
    try {
        file->close();
    } catch (const RecordError&) {
        file.reset();
        store_.remove(name);
        throw;
    }
}

std::optional<std::string> Recorder::write_text(const std::string& prefix, const CivilTime& t,
                                                std::string_view text) {
    if (stopped_) return std::nullopt;
    try {
        std::string name = free_name(prefix, t, {".txt"}) + ".txt";
        write_whole(name, text);
        return name;
    } catch (const RecordError& failure) {
        stop(failure);
        return std::nullopt;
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
    p.report_keeper = &recorder;
}

}  // namespace kestovan
