#include "headless/dac_command.h"

#include <cmath>
#include <string>

#include "converter/dac.h"
#include "headless/command_run.h"
#include "record/record_text.h"
#include "session/live_start.h"

namespace kestovan {

namespace {

// Sets one output and gives its row: the volts it stands for and the whole count loaded.
std::string set_output(Program& p, DacOutput output, double volts) {
    p.dac_volts = static_cast<float>(volts);
    set_dac_output(p, output);
    bool a = output == DacOutput::a;
    return std::string(a ? "A" : "B") + "," + csv_number(a ? p.dac_a_volts : p.dac_b_volts) + "," +
           csv_number(static_cast<int>(std::trunc(p.dac_count))) + "\n";
}

}  // namespace

int dac_command(Program& p, const DacOptions& options, RowOutput& output,
                CommandMessages& messages) {
    auto work = [&] {
        start_live_operation(p);
        output.start_file(p.clock.civil_time(), dac_columns, p.clock.now());
        if (options.a_volts)
            output.add_row(set_output(p, DacOutput::a, *options.a_volts), p.clock.now());
        if (options.b_volts)
            output.add_row(set_output(p, DacOutput::b, *options.b_volts), p.clock.now());
    };
    return run_command(p, messages, output, {work, {}, [&] { output.end_file(std::nullopt); }});
}

}  // namespace kestovan
