#pragma once
// The link checksum: the module's sum of the bytes it has sent against the program's own sum of
// the bytes it has read (rx_checksum).

#include "program/program.h"

namespace kestovan {

// Command 135 and the module's sum; "Checksum ok " on the status line when the sums agree (and
// rx_checksum starts again from 0), else both sums and the error report.
void checksum_check(Program& p);

}  // namespace kestovan
