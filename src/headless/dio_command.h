#pragma once
// `kestovan dio`: reads the module's eight digital inputs, after setting the digital output when
// asked, and prints them in decimal and as bits 7 to 0.

#include "cli/command_line.h"
#include "headless/command_messages.h"
#include "headless/row_output.h"
#include "program/program.h"

namespace kestovan {

inline constexpr const char* dio_columns = "digital_output,digital_inputs,bits_7_0\n";

int dio_command(Program& p, const DioOptions& options, RowOutput& output,
                CommandMessages& messages);

}  // namespace kestovan
