#include "headless/read_command.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "converter/statistics.h"
#include "headless/command_run.h"
#include "headless/file_notes.h"
#include "headless/progress.h"
#include "headless/row_publishing.h"
#include "record/readout_record.h"
#include "session/checked_readings.h"
#include "session/live_start.h"

namespace kestovan {

namespace {

// The rows of the readings taken since the last check, written once a check covers them; a new
// file begins where a row belongs to the next one.
class HeldRows : public ReadingKeeper {
  public:
    HeldRows(Program& p, RowOutput& output, CommandMessages& messages, Progress& progress,
             Publisher* publisher)
        : p_(p), output_(output), messages_(messages), progress_(progress), publisher_(publisher) {}

    void hold(Program& p, const TakenReading& reading) override {
        evaluate_reading(p);
        rows_.push_back({reading.t,
                         reading.now,
                         readout_row(p, reading.t),
                         {int{p.channel}, p.reading_count, p.reading_volts, reading.t}});
        progress_.step(reading.number, reading.seconds, p.reading_volts);
    }

    void release() override {
        // A reader that fell too far behind ends the run, but the rows this check passed are
        // still held for it: the run's end gives it the time it allows.
        std::optional<OutputFailed> stalled;
        for (const Row& row : rows_) {
            try {
                write(row);
            } catch (const OutputFailed& failed) {
                if (!failed.stalled || stalled) {
                    rows_.clear();
                    throw;
                }
                stalled = failed;
            }
        }
        rows_.clear();
        if (stalled) throw *stalled;
    }

    void discard(const HeldStretch& stretch, const ChecksumComparison& sums) override {
        rows_.clear();
        std::string why = checksum_failed_text(sums);
        std::string note = discarded_note(stretch, why);
        messages_.error("kestovan: " + note.substr(2, note.size() - 3));
        output_.add_note(note, p_.clock.now());
        failed_ = true;
    }

    // The last lines of the file: the readings still held (not checked), then how the run ended.
    void end(const CheckedReadings& readings, const RunEnding& ending, std::string_view done) {
        double now = p_.clock.now();
        const HeldStretch& held = readings.held();
        if (held.readings > 0)
            output_.add_note(discarded_note(held, "not checked, " + how_it_ended(ending, done)),
                             now);
        rows_.clear();
        std::string_view verdict = failed_               ? checksum_failed
                                   : held.readings > 0   ? not_checked
                                   : readings.verified() ? checksum_ok
                                                         : not_checked;
        output_.add_note(end_note(p_.clock.civil_time(), how_it_ended(ending, done),
                                  readings_text(in_file_), verdict),
                         now);
        output_.end_file(std::nullopt);
    }

  private:
    struct Row {
        CivilTime t;
        double now;
        std::string text;
        PublishedReading published;  // the row's values, for --mqtt
    };
    // One row into the file it belongs to; a new file begins where --split says.
    void write(const Row& row) {
        if (output_.file_ends_before(row.t)) {
            output_.add_note(
                end_note(row.t, "continued in the next file", readings_text(in_file_), checksum_ok),
                row.now);
            output_.end_file(std::nullopt);
            output_.start_file(row.t, readout_head(p_, row.t, MaxMinSpan::whole_run), row.now);
            in_file_ = 0;
        }
        ++in_file_;
        publish_reading(publisher_, row.published);
        output_.add_row(row.text, row.now);
    }
    static std::string readings_text(std::int64_t n) {
        return std::to_string(n) + (n == 1 ? " reading" : " readings");
    }

    Program& p_;
    RowOutput& output_;
    CommandMessages& messages_;
    Progress& progress_;
    std::vector<Row> rows_;
    std::int64_t in_file_ = 0;  // rows written to the file being written
    bool failed_ = false;
    Publisher* publisher_;  // --mqtt, or none
};

}  // namespace

int read_command(Program& p, const StopOptions& stop, RowOutput& output, CommandMessages& messages,
                 Publisher* publisher) {
    Progress progress(messages, "readings", stop);
    HeldRows rows(p, output, messages, progress, publisher);
    CheckedReadings readings(p, rows);

    auto work = [&] {
        start_live_operation(p);
        CivilTime start = p.clock.civil_time();
        output.start_file(start, readout_head(p, start, MaxMinSpan::whole_run), p.clock.now());
        describe_run(publisher, p, "read", {int{p.channel}});
        readings.run({stop.count, stop.duration_seconds});
    };
    auto complete_output = [&](const RunEnding& ending) {
        rows.end(readings, ending, readings.count_reached() ? "count reached" : "time up");
    };
    return run_command(
        p, messages, output,
        {work, [&] { readings.settle(); }, [&] { readings.finish(); }, complete_output});
}

}  // namespace kestovan
