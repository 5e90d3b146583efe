#pragma once
// `kestovan dac`: sets one or both DAC outputs as the DAC screen sets them, and prints what was
// sent: for each output its volts and the count loaded into its counter.

#include "cli/command_line.h"
#include "headless/command_messages.h"
#include "headless/row_output.h"
#include "program/program.h"

namespace kestovan {

inline constexpr const char* dac_columns = "output,volts,count\n";

int dac_command(Program& p, const DacOptions& options, RowOutput& output,
                CommandMessages& messages);

}  // namespace kestovan
