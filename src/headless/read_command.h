#pragma once
// `kestovan read`: the live readout without its screen. The module is brought into live
// operation as the readout brings it, then each conversion is requested, evaluated and written
// as one row of the readout record, until the count or the time is reached, or a signal.

#include "cli/command_line.h"
#include "headless/command_messages.h"
#include "headless/row_output.h"
#include "program/program.h"
#include "publish/publisher.h"

namespace kestovan {

// Runs readings with the settings in `p`; the exit status (see command_run.h).
int read_command(Program& p, const StopOptions& stop, RowOutput& output, CommandMessages& messages,
                 Publisher* publisher = nullptr);

}  // namespace kestovan
