#include "link/port_fault.h"

#include <string>

#include "program/error_report.h"

namespace kestovan {

namespace {
std::string failure_text(const std::string& cause) {
    return " Serial port failure: " + cause;
}
}  // namespace

void port_failed(Program& p, const PortError& failure) {
    if (!p.port_recovery_armed) {
        p.error_text = failure_text(failure.what());
        report_error(p);
    }
    p.port.close();
    try {
        p.port.open(p.port_name, 300, p.input_buffer_size);
        port_usable_again(p);
    } catch (const PortError& still) {
        // The sign-on's next steps fail the same way until the port comes back or the attempts
        // run out; meanwhile the user sees why.
        p.port_trouble = still.what();
        show_port_trouble(p);
    }
}

void port_usable_again(Program& p) {
    if (p.port_trouble.empty()) return;
    p.port_trouble.clear();
    p.console.screen().show_on_status_line("");
}

void show_port_trouble(Program& p) {
    if (p.port_trouble.empty()) return;
    p.console.screen().show_on_status_line(p.port_trouble + ", retrying");
}

void report_port_trouble(Program& p) {
    p.port_recovery_armed = FALSE;
    // The report says what became of the retrying.
    p.console.screen().show_on_status_line("");
    p.error_text = failure_text(p.port_trouble);
    report_error(p);
}

}  // namespace kestovan
