#pragma once
// Where the rows of a command without a screen go: standard output or one file it names, or a
// record directory, where files are named as the interactive --record names them and --split
// begins a new one at each local hour or day. Each file begins with the header block of the
// record files, so a file from either path loads the same way, and never ends inside a row,
// however the run ends. A reader that waits on a pipe gets each row at once; a file gets its
// rows at least once a second.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "clock/clock.h"
#include "program/idle_work.h"
#include "record/record_store.h"
#include "record/row_file.h"

namespace kestovan {

// The output could take no more: the reader of a pipe went away, or a write failed.
struct OutputFailed {
    std::string what;  // "<file>: <reason>"
    bool reader_gone = false;
};

class RowOutput : public IdleWork {
  public:
    // Rows to one stream: standard output or a file named on the command line. `at_once` when
    // its reader waits on each row. A plot, if any, goes to `plot_path` ("" for none).
    RowOutput(std::unique_ptr<RecordSink> stream, bool at_once, std::string plot_path);
    // Rows to files of a record directory named `<prefix>-<stamp>.csv`, with their plots beside
    // them as `.svg`; a new file at each local hour or day with `split`.
    RowOutput(RecordStore& directory, std::string prefix,
              std::optional<OutputOptions::Split> split);

    // Begins the next file (the first, or the one after end_file) at `t`, with `head` (the header
    // block and the column names). Throws OutputFailed.
    void start_file(const CivilTime& t, const std::string& head, double now);
    // Whether the files have plots (beside them, or in a plot file): else none need be made.
    bool takes_plots() const { return directory_ != nullptr || !plot_path_.empty(); }
    // Whether a row taken at `t` belongs to a file after the one being written.
    bool file_ends_before(const CivilTime& t) const;
    // Seconds from `t` to the next local hour or day of --split (about: a clock change moves it).
    double seconds_to_next_file(const CivilTime& t) const;
    // One row, its line end included. Throws OutputFailed.
    void add_row(std::string_view row, double now);
    // A comment line ("# ...", its line end included) among the rows, in their order: what a
    // reader of the rows must know of them (readings discarded, how the run ended). Throws
    // OutputFailed.
    void add_note(std::string_view line, double now);
    // Completes the file being written; `plot`, when given, is written whole beside it (or to the
    // plot file), or not at all. Throws OutputFailed.
    void end_file(const std::optional<std::string>& plot);

    // While the command waits, held rows are written when they are due.
    double before_wait(double now, double seconds) override;
    std::optional<std::string> take_status_message() override { return std::nullopt; }

  private:
    // Runs `write`, turning a failed write into OutputFailed.
    template <class Write>
    void guarded(Write&& write);
    void write_plot(const std::string& svg);

    std::unique_ptr<RecordSink> stream_;
    bool at_once_ = false;
    std::string plot_path_;
    RecordStore* directory_ = nullptr;
    std::string prefix_;
    std::optional<OutputOptions::Split> split_;

    std::optional<RowFile> file_;
    std::string file_stem_;  // the record directory's name of the file being written
    CivilTime file_start_;
    // A failure met while the command waited, raised by the next call that writes.
    std::optional<OutputFailed> failure_;
};

}  // namespace kestovan
