#include "headless/row_output.h"

#include <cerrno>
#include <tuple>

#include "record/file_sink.h"

namespace kestovan {

namespace {

// The part of the local time that names a file: its hour or its day. The hour that the autumn
// clock change brings twice is two hours, told apart by their offsets from universal time.
auto split_key(const CivilTime& t, OutputOptions::Split split) {
    bool hourly = split == OutputOptions::Split::hour;
    return std::tuple{t.year, t.month, t.day, hourly ? t.hour : 0,
                      hourly ? t.utc_offset_minutes : 0};
}

}  // namespace

RowOutput::RowOutput(std::unique_ptr<RecordSink> stream, bool at_once, std::string plot_path)
    : stream_(std::move(stream)), at_once_(at_once), plot_path_(std::move(plot_path)) {}

RowOutput::RowOutput(RecordStore& directory, std::string prefix,
                     std::optional<OutputOptions::Split> split)
    : directory_(&directory), prefix_(std::move(prefix)), split_(split) {}

template <class Write>
void RowOutput::guarded(Write&& write) {
    if (failure_) throw *failure_;
    try {
        write();
    } catch (const RecordError& e) {
        failure_ = OutputFailed{e.what(), e.error_number() == EPIPE};
        file_.reset();
        throw *failure_;
    }
}

void RowOutput::start_file(const CivilTime& t, const std::string& head, double now) {
    guarded([&] {
        file_start_ = t;
        if (directory_) {
            file_stem_ = free_record_name(*directory_, prefix_, t, {".csv", ".svg"});
            file_.emplace(create_with_head(*directory_, file_stem_ + ".csv", head), false, now);
        } else if (stream_) {
            write_rows(*stream_, head);
            file_.emplace(std::move(stream_), at_once_, now);
        }
    });
}

bool RowOutput::file_ends_before(const CivilTime& t) const {
    return split_ && split_key(t, *split_) != split_key(file_start_, *split_);
}

double RowOutput::seconds_to_next_file(const CivilTime& t) const {
    double into_hour = t.minute * 60 + t.second + t.millisecond / 1000.0;
    if (split_ == OutputOptions::Split::hour) return 3600 - into_hour;
    return 86400 - (t.hour * 3600 + into_hour);
}

void RowOutput::add_row(std::string_view row, double now) {
    guarded([&] {
        if (file_) file_->add_row(row, now);
    });
}

void RowOutput::add_note(std::string_view line, double now) {
    // After a failure the file already ends at a whole row, and the failure has been told.
    if (failure_) return;
    add_row(line, now);
}

void RowOutput::end_file(const std::optional<std::string>& plot) {
    // After a failure there is nothing left to complete: the file already ends at a whole row.
    if (failure_) return;
    guarded([&] {
        if (!file_) return;
        RowFile file = std::move(*file_);
        file_.reset();
        file.close();
        if (plot) write_plot(*plot);
    });
}

// Whole or not at all: a part of a picture shows nothing a reader can trust.
void RowOutput::write_plot(const std::string& svg) {
    if (directory_) {
        write_whole_file(*directory_, file_stem_ + ".svg", svg);
        return;
    }
    if (plot_path_.empty()) return;
    try {
        std::unique_ptr<RecordSink> file = replace_file(plot_path_);
        file->write(svg);
        file->close();
    } catch (const RecordError&) {
        remove_file(plot_path_);
        throw;
    }
}

double RowOutput::before_wait(double now, double seconds) {
    if (!file_ || failure_) return seconds;
    try {
        guarded([&] { file_->flush_if_due(now); });
    } catch (const OutputFailed&) {
        return seconds;  // kept, and raised by the next call that writes
    }
    return std::min(seconds, file_->seconds_to_flush(now));
}

}  // namespace kestovan
