/*
 * Routes every record file through the store and turns each RecordError into stop(). stop() keeps
 * the first failure's message, sets stopped_ and drops the readout; after that open_readout,
 * write_scan and write_text do nothing. The readout's RowFile gets rows from its caller and flush
 * deadlines from the wait loop through before_wait. Scan files and text files are created, written
 * and closed within one call.
 */
#include "record/recorder.h"

#include <algorithm>
#include <limits>

#include "record/record_text.h"
#include "record/row_file.h"

namespace kestovan {

void Recorder::open_readout(const CivilTime& entry, std::string_view head, double now) {
    // Closing the old readout can itself stop recording, which is why stopped_ is checked after
    // it.
    close_readout();
    if (stopped_) return;
    try {
        // The header goes out at once, so a directory that cannot take it is known at entry.
        std::string name = free_record_name(store_, "readout", entry, {".csv"}) + ".csv";
        // at_once is false, so rows are held and written in batches rather than one by one.
        readout_.emplace(create_with_head(store_, name, head), false, now);
    } catch (const RecordError& failure) {
        stop(failure);
    }
}

void Recorder::add_readout_row(std::string_view row, double now) {
    if (!readout_) return;
    try {
        readout_->add_row(row, now);
    } catch (const RecordError& failure) {
        stop(failure);
    }
}

void Recorder::flush_if_due(double now) {
    if (!readout_) return;
    try {
        readout_->flush_if_due(now);
    } catch (const RecordError& failure) {
        stop(failure);
    }
}

double Recorder::seconds_to_flush(double now) const {
    return readout_ ? readout_->seconds_to_flush(now) : std::numeric_limits<double>::infinity();
}

void Recorder::close_readout() {
    if (!readout_) return;
    try {
        // The file leaves readout_ before close, so a close that throws leaves nothing for the
        // destructor to close again.
        RowFile file = std::move(*readout_);
        readout_.reset();
        file.close();
    } catch (const RecordError& failure) {
        stop(failure);
    }
}

void Recorder::write_scan(const CivilTime& start, std::string_view csv_head,
                          std::string_view csv_rows, std::string_view svg) {
    if (stopped_) return;
    try {
        // Both extensions are checked, so the .csv and .svg files share one free stem.
        std::string name = free_record_name(store_, "scan", start, {".csv", ".svg"});
        std::unique_ptr<RecordSink> csv = create_with_head(store_, name + ".csv", csv_head);
        write_rows(*csv, csv_rows);
        csv->close();
        // The plot is all or nothing: a part of a picture shows nothing a reader can trust.
        write_whole_file(store_, name + ".svg", svg);
    } catch (const RecordError& failure) {
        stop(failure);
    }
}

std::optional<std::string> Recorder::write_text(const std::string& prefix, const CivilTime& t,
                                                std::string_view text) {
    if (stopped_) return std::nullopt;
    try {
        std::string name = free_record_name(store_, prefix, t, {".txt"}) + ".txt";
        write_whole_file(store_, name, text);
        return name;
    } catch (const RecordError& failure) {
        stop(failure);
        return std::nullopt;
    }
}

void Recorder::stop(const RecordError& failure) {
    // Only the first failure's text is kept; any later failure still drops the readout.
    if (!stopped_) stop_message_ = std::string("Recording stopped: ") + failure.what();
    stopped_ = true;
    readout_.reset();
}

double Recorder::before_wait(double now, double seconds) {
    flush_if_due(now);
    return std::min(seconds, seconds_to_flush(now));
}

std::optional<std::string> Recorder::take_stop_message() {
    // Moving the message out and resetting it hands it over once; the next call gives nothing.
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
