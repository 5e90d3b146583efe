#pragma once
// Where the rows of a command without a screen go: standard output or one file it names, or a
// record directory, where files are named as the interactive --record names them and --split
// begins a new one at each local hour or day. Each file begins with the header block of the
// record files, so a file from either path loads the same way, and never ends inside a row,
// however the run ends. A reader that waits on a pipe gets each row at once; a file gets its
// rows at least once a second.
//
// Writing never holds up reading the module: rows a pipe, a FIFO or a terminal does not take at
// once are held in memory and written whenever a wait finds the output writable. A reader that
// stays behind by more than the rows the program may hold ends the run (OutputFailed, stalled).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "clock/clock.h"
#include "program/idle_work.h"
#include "program/program.h"
#include "record/record_store.h"
#include "record/row_file.h"

namespace kestovan {

// The output could take no more: the reader of a pipe went away, a write failed, or the reader
// stayed too far behind.
struct OutputFailed {
    std::string what;  // "<file>: <reason>"
    bool reader_gone = false;
    // The rows held for a reader that does not take them passed their bound. The output itself
    // still works: what it takes while the run ends is written.
    bool stalled = false;
};

// What the program may hold for a reader that falls behind: at the fastest rate of the module
// that is more than an hour of rows.
inline constexpr size_t default_hold_limit = 64 * 1024 * 1024;

class RowOutput : public IdleWork {
  public:
    // Gives the sink of a stream when the run first needs it. Throws RecordError.
    using StreamOpener = std::function<std::unique_ptr<RecordSink>()>;

    // Rows to one stream, called `name` in messages: standard output or a file named on the
    // command line, opened by `open` only once the module has signed on (so a failed sign-on
    // leaves the file as it was). `at_once` when its reader waits on each row. A plot, if any,
    // goes to `plot_path` ("" for none).
    RowOutput(StreamOpener open, std::string name, bool at_once, std::string plot_path);
    // Rows to a stream that is open already.
    RowOutput(std::unique_ptr<RecordSink> stream, bool at_once, std::string plot_path);
    // Rows to files of a record directory named `<prefix>-<stamp>.csv`, with their plots beside
    // them as `.svg`; a new file at each local hour or day with `split`.
    RowOutput(RecordStore& directory, std::string prefix,
              std::optional<OutputOptions::Split> split);

    // Opens the stream, if it is not open yet; start_file does it when it has not been done.
    // Throws OutputFailed.
    void open();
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
    // Writes the rows held for a reader that fell behind. Without `seconds` it waits as long as
    // the reader takes them, in the program's waits (a signal ends it there, TerminateRequest);
    // with `seconds` it waits at most that long and for nothing else. Throws OutputFailed.
    void write_held(Program& p, std::optional<double> seconds);
    // Completes the file being written; `plot`, when given, is written whole beside it (or to the
    // plot file), or not at all. Rows a reader that fell behind has still not taken are left out
    // and named in the OutputFailed it throws.
    void end_file(const std::optional<std::string>& plot);
    // How many bytes of rows may wait for a reader that falls behind.
    void set_hold_limit(size_t bytes) { hold_limit_ = bytes; }

    // While the command waits, held rows are written when they are due or the output can take
    // them.
    double before_wait(double now, double seconds) override;
    std::optional<std::string> take_status_message() override { return std::nullopt; }
    int writable_handle() const override;

  private:
    // Runs `write`, turning a failed write into OutputFailed.
    template <class Write>
    void guarded(Write&& write);
    void write_plot(const std::string& svg);
    // The name of the file being written, for messages.
    std::string file_name() const { return directory_ ? file_stem_ + ".csv" : stream_name_; }

    StreamOpener open_stream_;
    std::string stream_name_ = "standard output";
    std::unique_ptr<RecordSink> stream_;
    bool at_once_ = false;
    std::string plot_path_;
    RecordStore* directory_ = nullptr;
    std::string prefix_;
    std::optional<OutputOptions::Split> split_;
    size_t hold_limit_ = default_hold_limit;

    std::optional<RowFile> file_;
    std::string file_stem_;  // the record directory's name of the file being written
    CivilTime file_start_;
    // A failure met while the command waited, raised by the next call that writes.
    std::optional<OutputFailed> failure_;
    // The reader stayed behind past the hold limit; said once, the run then ends.
    bool stall_reported_ = false;
};

}  // namespace kestovan
