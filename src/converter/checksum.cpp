/*
 * Runs the link checksum: a request frame, then a two-byte reply of token and module sum, compared
 * with the sum the program keeps of the bytes it has read. A mismatch shows both sums and ends in
 * the error report.
 */
#include "converter/checksum.h"

#include "console/number_format.h"
#include "link/command_set.h"
#include "link/link.h"
#include "program/error_report.h"

namespace kestovan {

void request_checksum(Program& p) {
    send_frame(p, command::checksum, command::checksum_data);
}

ChecksumComparison take_checksum_reply(Program& p) {
    // The reply is two bytes: the token and the module's sum.
    p.expected_bytes = 2;
    await_reply(p, false);
    read_reply_byte(p);
    if (p.rx_byte != command::checksum) {
        p.error_text = " Checksum token wrong ";
        report_error(p);
    }
    // The sum is taken after the token is read and before the module's byte is added to it.
    p.checksum_value = p.rx_checksum;
    read_reply_byte(p);
    ChecksumComparison sums{false, p.rx_byte, p.checksum_value};
    // rx_checksum now holds the host's sum plus the module's byte: twice that byte exactly when
    // the two sums agree.
    sums.agrees = sums.module_sum * 2 % 256 == p.rx_checksum;
    if (sums.agrees) p.rx_checksum = 0;
    return sums;
}

void report_checksum_mismatch(Program& p, const ChecksumComparison& sums) {
    Console& c = p.console;
    c.print_text("T416 checksum (HEX) ", Ending::stay);
    c.print_text(hex_text(sums.module_sum), Ending::zone);
    c.print_text(" BASIC checksum (HEX) ", Ending::stay);
    // rx_checksum still holds what take_checksum_reply left in it.
    c.print_text(hex_text(p.rx_checksum), Ending::line);
    p.error_text = " Checksum error";
    report_error(p);
}

void checksum_check(Program& p) {
    request_checksum(p);
    ChecksumComparison sums = take_checksum_reply(p);
    if (!sums.agrees) report_checksum_mismatch(p, sums);
    // This is reached only when the sums agree, because report_checksum_mismatch does not return.
    p.console.clear_status_line();
    p.console.print_text("Checksum ok ", Ending::stay);
}

}  // namespace kestovan
