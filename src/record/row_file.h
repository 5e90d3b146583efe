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
// "<prefix>-<stamp of t>" or, when a file of that name is already there with one of the
// extensions, "<prefix>-<stamp>-2" and so on: a record is never overwritten.
std::string free_record_name(RecordStore& store, const std::string& prefix, const CivilTime& t,
                             std::initializer_list<std::string_view> extensions);

// A file that has its head and takes rows: each row goes out at once for a reader that waits on
// it, else the rows are held and written when the last write is a second old (or a large amount
// is held). Every failure throws RecordError, with the file cut back to its last whole row.
class RowFile {
  public:
    RowFile(std::unique_ptr<RecordSink> file, bool at_once, double now)
        : file_(std::move(file)), at_once_(at_once), last_write_(now) {}

    // One row, its line end included, taken at `now` (the steady clock, Clock::now).
    void add_row(std::string_view row, double now);
    // Writes the held rows when the last write is a second old or more.
    void flush_if_due(double now);
    // Seconds until held rows are due to be written; infinity when none are held.
    double seconds_to_flush(double now) const;
    // Writes what is held and closes the file.
    void close();

  private:
    bool flush_due(double now) const;
    void flush(double now);

    std::unique_ptr<RecordSink> file_;
    bool at_once_;
    std::string held_;
    double last_write_;
};

}  // namespace kestovan
