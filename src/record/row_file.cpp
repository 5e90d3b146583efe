#include "record/row_file.h"

#include <algorithm>
#include <limits>

#include "record/record_text.h"

namespace kestovan {

namespace {
constexpr double flush_period_seconds = 1.0;
// A very fast run of rows is written before a second is up rather than held in a large buffer.
constexpr size_t flush_size = 64 * 1024;
// The most a pipe takes in one write all at once or not at all (PIPE_BUF).
constexpr size_t atomic_write_size = 4096;
}  // namespace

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

std::unique_ptr<RecordSink> create_with_head(RecordStore& store, const std::string& name,
                                             std::string_view head) {
    std::unique_ptr<RecordSink> file = store.create(name);
    try {
        file->write(head);
    } catch (const RecordError&) {
        file.reset();
        store.remove(name);
        throw;
    }
    return file;
}

void write_whole_file(RecordStore& store, const std::string& name, std::string_view text) {
    std::unique_ptr<RecordSink> file = create_with_head(store, name, text);
    try {
        file->close();
    } catch (const RecordError&) {
        file.reset();
        store.remove(name);
        throw;
    }
}

std::string free_record_name(RecordStore& store, const std::string& prefix, const CivilTime& t,
                             std::initializer_list<std::string_view> extensions,
                             std::string_view mark) {
    std::string stem = prefix + "-" + file_stamp(t) + std::string(mark);
    for (int n = 1;; ++n) {
        std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
        bool taken = false;
        for (std::string_view extension : extensions)
            taken = taken || store.exists(name + std::string(extension));
        if (!taken) return name;
    }
}

void RowFile::add_row(std::string_view row, double now) {
    held_ += row;
    // An output that fell behind is written when a wait finds it writable, not row by row.
    if (behind_) return;
    if (at_once_ || held_bytes() >= flush_size) flush(now);
    flush_if_due(now);
}

bool RowFile::flush_due(double now) const {
    return now - last_write_ >= flush_period_seconds;
}

void RowFile::flush_if_due(double now) {
    if (!behind_ && flush_due(now)) flush(now);
}

// Reckoned from the same difference as flush_due: a wait that finds the rows not yet due is
// given more than no time at all. (last_write_ + 1 - now, rounded differently, could be 0 a
// moment before the rows are due, and a wait of 0 again and again is a spin.)
double RowFile::seconds_to_flush(double now) const {
    if (held_bytes() == 0 || behind_) return std::numeric_limits<double>::infinity();
    return flush_due(now) ? 0 : flush_period_seconds - (now - last_write_);
}

int RowFile::writable_handle() const {
    return behind_ && held_bytes() > 0 ? file_->writable_handle() : -1;
}

void RowFile::flush(double now) {
    last_write_ = now;
    if (held_bytes() == 0) return;
    if (holds_back()) {
        take();
        return;
    }
    write_rows(*file_, held_);
    held_.clear();
}

void RowFile::push() {
    if (behind_) take();
}

void RowFile::take() {
    while (held_bytes() > 0) {
        // Whole rows, no more than a pipe takes all at once or not at all: a reader that stops
        // for good never has a row cut in two.
        std::string_view rows = std::string_view(held_).substr(sent_, atomic_write_size);
        size_t row_end = rows.rfind('\n');
        if (row_end != std::string_view::npos && rows.size() < held_bytes())
            rows = rows.substr(0, row_end + 1);
        size_t n = file_->write_some(rows);
        if (n == 0) break;
        sent_ += n;
    }
    behind_ = held_bytes() > 0;
    if (!behind_) {
        held_.clear();
        sent_ = 0;
    } else if (sent_ >= flush_size && sent_ >= held_.size() / 2) {
        // What went out is let go now and then, not at every write: a reader that takes a little
        // at a time would otherwise have the whole rest moved for each piece.
        held_.erase(0, sent_);
        sent_ = 0;
    }
}

size_t RowFile::close() {
    flush(last_write_);
    std::string_view left = std::string_view(held_).substr(sent_);
    size_t rows_left = static_cast<size_t>(std::count(left.begin(), left.end(), '\n'));
    if (!left.empty() && left.back() != '\n') ++rows_left;
    held_.clear();
    sent_ = 0;
    file_->close();
    return rows_left;
}

}  // namespace kestovan
