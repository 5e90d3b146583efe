#pragma once
// The link checksum: the module's sum of the bytes it has sent against the program's own sum of
// the bytes it has read (rx_checksum).

#include "program/program.h"

namespace kestovan {

// The two sums of one check.
struct ChecksumComparison {
    bool agrees = false;
    int module_sum = 0;   // the module's checksum byte
    int program_sum = 0;  // rx_checksum up to and including the token (checksum_value)
};

// Command 135 alone; its reply is taken by take_checksum_reply.
void request_checksum(Program& p);
// The token (a wrong one ends in the error report) and the module's sum, compared with
// rx_checksum; the sum starts again from 0 when they agree. Nothing is shown.
ChecksumComparison take_checksum_reply(Program& p);
// Both sums where the screen shows them, then " Checksum error" and the error report.
[[noreturn]] void report_checksum_mismatch(Program& p, const ChecksumComparison& sums);
// Command 135 and the module's sum; "Checksum ok " on the status line when the sums agree (and
// rx_checksum starts again from 0), else both sums and the error report.
void checksum_check(Program& p);

}  // namespace kestovan
