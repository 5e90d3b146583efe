/*
 * Returns the module to a known state: it sends a reset or cancel byte, drains the replies after a
 * pause, and ends in the error report when the last byte read is not the expected answer.
 */
#include "link/cancel.h"

#include "console/console.h"
#include "link/command_set.h"
#include "link/link.h"
#include "program/error_report.h"

namespace kestovan {

void master_reset(Program& p) {
    p.console.print_text("         Reset           ", Ending::stay);
    send_reset_byte(p);
    pause_for(p, 0.5f);
    p.console.print_text("Clearing serial buffer" + blanks(20), Ending::stay);
    drain_input(p);
    if (p.rx_byte != command::reset_answer) {
        p.error_text = " T417 did not respond correctly to Master Reset";
        report_error(p);
    }
    open_port_at_300(p);
}

void cancel_request(Program& p) {
    p.cmd_code = command::cancel;
    send_byte(p, command::cancel);
    // The pause grows with the rate index: baud_index 4 waits 4 / 20 + 0.1 = 0.3 seconds.
    pause_for(p, p.baud_index / 20.0f + 0.1f);
    drain_input(p);
    if (p.rx_byte != command::cancel) {
        p.error_text = "no response to cancel";
        report_error(p);
    }
}

}  // namespace kestovan
