#pragma once
// `kestovan dac`: sets one or both DAC outputs with the DAC screen's rule for the count, turns
// the converter's DAC bit on, and prints what was sent: for each output the volts of the whole
// count loaded into its counter, and that count. The output not named keeps its level.

#include "cli/command_line.h"
#include "headless/command_messages.h"
#include "headless/row_output.h"
#include "program/program.h"

namespace kestovan {

inline constexpr const char* dac_columns = "output,volts,count\n";

int dac_command(Program& p, const DacOptions& options, RowOutput& output,
                CommandMessages& messages);

}  // namespace kestovan
