/*
 * Runs `kestovan dio` as a single run_command. It brings the module into live operation and sends
 * the output code when one is given. It then requests the inputs, waits for the checksum check,
 * and writes one row: the code sent, the input byte in decimal, and its eight bits.
 */
#include "headless/dio_command.h"

#include <string>

#include "converter/checksum.h"
#include "converter/digital_io.h"
#include "headless/command_run.h"
#include "record/record_text.h"
#include "session/live_start.h"

namespace kestovan {

int dio_command(Program& p, const DioOptions& options, RowOutput& output,
                CommandMessages& messages) {
    auto work = [&] {
        start_live_operation(p);
        output.start_file(p.clock.civil_time(), dio_columns, p.clock.now());
        if (options.out_code) {
            // The code is narrowed to int16_t and stored in the program state, where
            // send_output_code reads it.
            p.digital_output_code = static_cast<int16_t>(*options.out_code);
            send_output_code(p);
        }
        request_digital_inputs(p);
        // The input byte is a reading: it is written only once the module's checksum agrees.
        checksum_check(p);
        // "0b00000101": spreadsheets and pandas would read 00000101 as the number 101.
        std::string bits = "0b";
        // Bit 7 comes first, so an input of 5 gives "0b00000101".
        for (int bit = 7; bit >= 0; --bit) bits += (p.digital_input_value >> bit) & 1 ? '1' : '0';
        // Without --out the first field is empty, so the row starts with a comma.
        std::string sent = options.out_code ? csv_number(*options.out_code) : "";
        output.add_row(sent + "," + csv_number(int{p.digital_input_value}) + "," + bits + "\n",
                       p.clock.now());
    };
    return run_command(
        p, messages, output,
        {.work = work, .stop_cleanly = {}, .verify = {}, .complete_output = [&](const RunEnding&) {
             output.end_file(std::nullopt);
         }});
}

}  // namespace kestovan
