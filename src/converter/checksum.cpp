#include "converter/checksum.h"

#include "console/number_format.h"
#include "link/command_set.h"
#include "link/link.h"
#include "program/error_report.h"

namespace kestovan {

void checksum_check(Program& p) {
    request_two_bytes(p, command::checksum, command::checksum_data, " Checksum token wrong ");
    p.checksum_value = p.rx_checksum;
    read_reply_byte(p);
    int module_sum = p.rx_byte;
    // rx_checksum now holds the host's sum plus the module's byte: twice that byte exactly when
    // the two sums agree.
    if (module_sum * 2 % 256 == p.rx_checksum) {
        p.console.clear_status_line();
        p.console.print_text("Checksum ok ", Ending::stay);
        p.rx_checksum = 0;
        return;
    }
    Console& c = p.console;
    c.print_text("T416 checksum (HEX) ", Ending::stay);
    c.print_text(hex_text(module_sum), Ending::zone);
    c.print_text(" BASIC checksum (HEX) ", Ending::stay);
    c.print_text(hex_text(p.rx_checksum), Ending::line);
    p.error_text = " Checksum error";
    report_error(p);
}

}  // namespace kestovan
