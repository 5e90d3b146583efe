#pragma once
// Files of rows: a CSV file that takes its rows one at a time and never ends inside one, and the
// helpers every record file is made with.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "record/record_store.h"

namespace kestovan {

// Writes `rows`, each ended by its line end. When the write fails part way, the file is cut back
// to the end of the last row that reached it whole, and the failure goes on to the caller.
void write_rows(RecordSink& file, std::string_view rows);
// A new file of `store` holding `head` whole; a file the head does not reach whole is taken away
// again. Throws RecordError.
std::unique_ptr<RecordSink> create_with_head(RecordStore& store, const std::string& name,
                                             std::string_view head);
// A new file of `store` holding `text` whole and closed, or none. Throws RecordError.
void write_whole_file(RecordStore& store, const std::string& name, std::string_view text);
// "<prefix>-<stamp of t><mark>" or, when a file of that name is already there with one of the
// extensions, "<prefix>-<stamp><mark>-2" and so on: a record is never overwritten.
std::string free_record_name(RecordStore& store, const std::string& prefix, const CivilTime& t,
                             std::initializer_list<std::string_view> extensions,
                             std::string_view mark = {});

// A file that has its head and takes rows: each row goes out at once for a reader that waits on
// it, else the rows are held and written when the last write is a second old (or a large amount
// is held). Every failure throws RecordError, with the file cut back to its last whole row.
//
// An output whose reader can fall behind (a pipe, a FIFO, a terminal: write_some takes less than
// it is given) is never waited on: what it does not take is held, and written when a wait finds
// the output writable again (push). Nothing held is ever dropped before close.
class RowFile {
  public:
    RowFile(std::unique_ptr<RecordSink> file, bool at_once, double now)
        : file_(std::move(file)), at_once_(at_once), last_write_(now) {}

    // One row, its line end included, taken at `now` (the steady clock, Clock::now).
    void add_row(std::string_view row, double now);
    // Writes the held rows when the last write is a second old or more.
    void flush_if_due(double now);
    // Seconds until held rows are due to be written; infinity when none are held, or when they
    // wait for the output to take more (writable_handle).
    double seconds_to_flush(double now) const;
    // Writes what an output that fell behind takes now.
    void push();
    // Bytes held, not yet taken by the output.
    size_t held_bytes() const { return held_.size() - sent_; }
    // The output's descriptor while it holds rows back, else -1.
    int writable_handle() const;
    // Writes what is held and closes the file. What an output that fell behind does not take at
    // once is left out; the number of its whole or partial rows is returned (0 when all went).
    size_t close();

  private:
    bool flush_due(double now) const;
    void flush(double now);
    // Writes what the output takes now of the held rows.
    void take();
    bool holds_back() const { return file_->writable_handle() >= 0; }

    std::unique_ptr<RecordSink> file_;
    bool at_once_;
    // The rows not yet written begin at `sent_`; the bytes before it went out already.
    std::string held_;
    size_t sent_ = 0;
    // The output took less than it was given: it is written again once a wait finds it writable.
    bool behind_ = false;
    double last_write_;
};

}  // namespace kestovan
