#include "headless/read_command.h"

#include <cstdint>
#include <string>

#include "converter/conversion.h"
#include "converter/statistics.h"
#include "headless/command_run.h"
#include "headless/progress.h"
#include "link/cancel.h"
#include "record/readout_record.h"
#include "session/calibration.h"
#include "session/live_start.h"

namespace kestovan {

int read_command(Program& p, const StopOptions& stop, RowOutput& output,
                 CommandMessages& messages) {
    bool conversion_pending = false;
    Progress progress(messages, "readings", stop);

    auto work = [&] {
        start_live_operation(p);
        CivilTime start = p.clock.civil_time();
        output.start_file(start, readout_head(p, start), p.clock.now());
        Stopwatch watch(p.clock.now());
        for (std::int64_t done = 0; !stop.count || done < *stop.count;) {
            double elapsed = watch.elapsed(p.clock.now());
            if (stop.duration_seconds && elapsed >= *stop.duration_seconds) break;
            if (p.recalibration_due) system_calibration(p);
            conversion_pending = true;
            request_conversion(p);
            conversion_pending = false;
            if (p.wait_aborted) continue;
            evaluate_reading(p);
            CivilTime t = p.clock.civil_time();
            double now = p.clock.now();
            if (output.file_ends_before(t)) {
                output.end_file(std::nullopt);
                output.start_file(t, readout_head(p, t), now);
            }
            output.add_row(readout_row(p, t), now);
            progress.step(++done, watch.elapsed(now), p.reading_volts);
        }
    };
    // A signal during a conversion withdraws it, as a key does in the live readout.
    auto stop_cleanly = [&] {
        if (conversion_pending) cancel_request(p);
    };
    auto complete_output = [&] { output.end_file(std::nullopt); };
    return run_command(p, messages, output, {work, stop_cleanly, complete_output});
}

}  // namespace kestovan
