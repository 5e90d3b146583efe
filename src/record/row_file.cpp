#include "record/row_file.h"

#include <algorithm>
#include <limits>

#include "record/record_text.h"

namespace kestovan {

namespace {
constexpr double flush_period_seconds = 1.0;
// A very fast run of rows is written before a second is up rather than held in a large buffer.
constexpr size_t flush_size = 64 * 1024;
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
                             std::initializer_list<std::string_view> extensions) {
    std::string stem = prefix + "-" + file_stamp(t);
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
    if (at_once_ || held_.size() >= flush_size) flush(now);
    flush_if_due(now);
}

bool RowFile::flush_due(double now) const {
    return now - last_write_ >= flush_period_seconds;
}

void RowFile::flush_if_due(double now) {
    if (flush_due(now)) flush(now);
}

// Reckoned from the same difference as flush_due: a wait that finds the rows not yet due is
// given more than no time at all. (last_write_ + 1 - now, rounded differently, could be 0 a
// moment before the rows are due, and a wait of 0 again and again is a spin.)
double RowFile::seconds_to_flush(double now) const {
    if (held_.empty()) return std::numeric_limits<double>::infinity();
    return flush_due(now) ? 0 : flush_period_seconds - (now - last_write_);
}

void RowFile::flush(double now) {
    last_write_ = now;
    if (held_.empty()) return;
    write_rows(*file_, held_);
    held_.clear();
}

void RowFile::close() {
    flush(last_write_);
    file_->close();
}

}  // namespace kestovan
