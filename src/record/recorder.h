#pragma once
// The recorder behind --record: the live readout's file, written row by row from a buffer that
// goes to disk at least once a second, and the files of a scan run, written whole. A failure
// stops recording for the rest of the run and leaves one message for the status line; the
// program's own work never waits for it and never fails because of it. A file never ends inside
// a row: one that fails among its rows is cut back to its last whole row, and a file that cannot
// take its head (or a plot, whole) is taken away.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "program/idle_work.h"
#include "program/program.h"
#include "record/record_store.h"
#include "record/row_file.h"

namespace kestovan {

class Recorder : public IdleWork, public ReportKeeper {
  public:
    explicit Recorder(RecordStore& store) : store_(store) {}
    // Whatever is still open is made complete.
    ~Recorder() { close_all(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // False once a failure has stopped recording.
    bool recording() const { return !stopped_; }

    // Creates readout-<entry>.csv beginning with `head` (header block and column names).
    void open_readout(const CivilTime& entry, std::string_view head, double now);
    bool readout_open() const { return readout_.has_value(); }
    // One row, its line end included; on disk at the latest one second (by `now`) later.
    void add_readout_row(std::string_view row, double now);
    // Writes what is buffered and closes the file.
    void close_readout();

    // The civil time at which the module acknowledged the start of the scan run being taken.
    void note_scan_start(const CivilTime& t) { scan_start_ = t; }
    const std::optional<CivilTime>& scan_start() const { return scan_start_; }
    // scan-<start>.csv (`csv_head`, then `csv_rows`) and scan-<start>.svg, written and closed.
    void write_scan(const CivilTime& start, std::string_view csv_head, std::string_view csv_rows,
                    std::string_view svg);

    // <prefix>-<t>.txt holding `text` whole: its name, or nothing when recording has stopped or
    // the file could not be written whole (which stops it).
    std::optional<std::string> write_text(const std::string& prefix, const CivilTime& t,
                                          std::string_view text);
    // error-report-<t>.txt.
    std::optional<std::string> keep_report(const CivilTime& t, std::string_view text) override {
        return write_text("error-report", t, text);
    }

    // Writes the buffered rows when the last write is a second old or more.
    void flush_if_due(double now);
    // Seconds until held rows are due to be written; infinity when none are held.
    double seconds_to_flush(double now) const;
    void close_all() { close_readout(); }
    // "Recording stopped: <reason>", once, after the failure that stopped recording.
    std::optional<std::string> take_stop_message();

    // While the program waits: the rows held for a second are written, and the wait lasts no
    // longer than until the next are due. The status message is the stop message.
    double before_wait(double now, double seconds) override;
    std::optional<std::string> take_status_message() override { return take_stop_message(); }

  private:
    void stop(const RecordError& failure);

    RecordStore& store_;
    bool stopped_ = false;
    std::optional<std::string> stop_message_;
    std::optional<RowFile> readout_;
    std::optional<CivilTime> scan_start_;
};

// The program records through `recorder`: the screens that record find it, its writes go on
// while the program waits, and it keeps the error reports too long for the screen.
void attach_recorder(Program& p, Recorder& recorder);

}  // namespace kestovan
