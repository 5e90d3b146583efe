#pragma once
// `kestovan scan`: a scan run without its screens, streamed. The module is prepared and started
// as the scan screen starts it; then each whole scan is taken from the receive buffer as soon as
// it has arrived, its framing bytes checked, and written as rows of the scan record, so a run is
// not bounded by the receive buffer. At the end the module is stopped as the "any key" stop
// stops it (the scan under way finishes), and the end scan token and the checksum are checked.

#include "cli/command_line.h"
#include "headless/command_messages.h"
#include "headless/row_output.h"
#include "program/program.h"
#include "publish/publisher.h"

namespace kestovan {

// Runs the scan set in `p` (its interval already checked); the exit status (see command_run.h).
int scan_command(Program& p, const StopOptions& stop, RowOutput& output, CommandMessages& messages,
                 Publisher* publisher = nullptr);

}  // namespace kestovan
