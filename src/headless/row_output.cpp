#include "headless/row_output.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "program/waiting.h"
#include "record/file_sink.h"

namespace kestovan {

namespace {

// A wait for a reader with nothing else to wait for still wakes now and then.
constexpr double longest_wait = 3600;

// The part of the local time that names a file: its hour or its day. An hour that comes twice
// when the clocks go back is two hours, told apart by their offsets.
auto split_key(const CivilTime& t, OutputOptions::Split split) {
    bool hourly = split == OutputOptions::Split::hour;
    return std::tuple{t.year, t.month, t.day, hourly ? t.hour : 0,
                      hourly ? t.utc_offset_minutes : 0};
}

// "+0100": the offset from universal time, as a file name carries it.
std::string offset_mark(const CivilTime& t) {
    int minutes = std::abs(t.utc_offset_minutes);
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d%02d", t.utc_offset_minutes < 0 ? '-' : '+',
                  minutes / 60 % 100, minutes % 60);
    return text;
}

// "64 MiB", or the bytes of an amount that is not whole mebibytes.
std::string amount_text(size_t bytes) {
    constexpr size_t mebibyte = 1024 * 1024;
    if (bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

RowOutput::RowOutput(StreamOpener open, std::string name, bool at_once, std::string plot_path)
    : open_stream_(std::move(open)),
      stream_name_(std::move(name)),
      at_once_(at_once),
      plot_path_(std::move(plot_path)) {}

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

void RowOutput::open() {
    if (!open_stream_) return;
    StreamOpener opener = std::move(open_stream_);
    open_stream_ = nullptr;
    guarded([&] { stream_ = opener(); });
}

void RowOutput::start_file(const CivilTime& t, const std::string& head, double now) {
    open();
    guarded([&] {
        // The second of an hour that comes twice carries its offset in its name.
        bool hour_again =
            file_stem_.size() && split_ == OutputOptions::Split::hour &&
            std::tuple{t.year, t.month, t.day, t.hour} ==
                std::tuple{file_start_.year, file_start_.month, file_start_.day, file_start_.hour};
        file_start_ = t;
        if (directory_) {
            file_stem_ = free_record_name(*directory_, prefix_, t, {".csv", ".svg"},
                                          hour_again ? offset_mark(t) : "");
            file_.emplace(create_with_head(*directory_, file_stem_ + ".csv", head), false, now);
        } else if (stream_) {
            file_.emplace(std::move(stream_), at_once_, now);
            file_->add_row(head, now);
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
    if (!file_ || stall_reported_ || file_->held_bytes() <= hold_limit_) return;
    stall_reported_ = true;
    throw OutputFailed{file_name() + ": its reader has fallen more than " +
                           amount_text(hold_limit_) + " of rows behind",
                       false, true};
}

void RowOutput::write_held(Program& p, std::optional<double> seconds) {
    auto behind = [&] { return file_ && !failure_ && file_->writable_handle() >= 0; };
    if (!seconds) {
        for (;;) {
            guarded([&] {
                if (file_) file_->push();
            });
            if (!behind()) return;
            idle(p, longest_wait);
        }
    }
    if (!behind()) return;
    double deadline = p.clock.now() + *seconds;
    for (double now = p.clock.now(); now < deadline; now = p.clock.now()) {
        guarded([&] { file_->push(); });
        if (!behind()) return;
        std::array<int, 1> writable{file_->writable_handle()};
        p.clock.sleep(deadline - now, {}, writable);
    }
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
        std::string name = file_name();
        RowFile file = std::move(*file_);
        file_.reset();
        size_t rows_left = file.close();
        if (plot) write_plot(*plot);
        if (rows_left > 0)
            throw RecordError(name + ": its reader did not take the last " +
                              std::to_string(rows_left) + " rows");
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
        guarded([&] {
            file_->push();
            file_->flush_if_due(now);
        });
    } catch (const OutputFailed&) {
        return seconds;  // kept, and raised by the next call that writes
    }
    return std::min(seconds, file_->seconds_to_flush(now));
}

int RowOutput::writable_handle() const {
    return file_ && !failure_ ? file_->writable_handle() : -1;
}

}  // namespace kestovan
