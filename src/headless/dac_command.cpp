#include "headless/dac_command.h"

#include <cmath>
#include <string>

#include "converter/dac.h"
#include "headless/command_run.h"
#include "record/record_text.h"
#include "session/live_start.h"

namespace kestovan {

namespace {

constexpr int dac_enabled = 8;

// Sets one output and gives its row: the volts of the whole count loaded, and that count.
std::string set_output(Program& p, DacOutput output, double volts) {
    p.dac_volts = static_cast<float>(volts);
    program_dac_output(p, output);
    int count = static_cast<int>(std::trunc(p.dac_count));
    return std::string(output == DacOutput::a ? "A" : "B") + "," +
           csv_number(dac_output_volts(p, output, count)) + "," + csv_number(count) + "\n";
}

}  // namespace

int dac_command(Program& p, const DacOptions& options, RowOutput& output,
                CommandMessages& messages) {
    auto work = [&] {
        // Setting an output means wanting it: the outputs are driven only while the DAC bit of
        // the channel byte is on, and the bit travels in every timer access too.
        p.dac_enable_bit = dac_enabled;
        start_live_operation(p);
        output.start_file(p.clock.civil_time(), dac_columns, p.clock.now());
        // A module just powered up has no period yet; the period is always the same, so sending
        // it again leaves the other output where it is. That output's own counter is not
        // touched: its control word would stop it until a count came, and its count is unknown.
        program_dac_period(p);
        if (options.a_volts)
            output.add_row(set_output(p, DacOutput::a, *options.a_volts), p.clock.now());
        if (options.b_volts)
            output.add_row(set_output(p, DacOutput::b, *options.b_volts), p.clock.now());
    };
    return run_command(
        p, messages, output,
        {.work = work, .stop_cleanly = {}, .verify = {}, .complete_output = [&](const RunEnding&) {
             output.end_file(std::nullopt);
         }});
}

}  // namespace kestovan
