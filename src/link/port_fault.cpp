#include "link/port_fault.h"

#include "program/error_report.h"

namespace kestovan {

void port_failed(Program& p, const PortError& failure) {
    if (p.port_recovery_armed) {
        p.port.close();
        try {
            p.port.open(p.port_name, 300, p.input_buffer_size);
        } catch (const PortError&) {
            // Still gone: the sign-on's next step fails the same way, until its attempts run out.
        }
        return;
    }
    p.error_text = std::string(" Serial port failure: ") + failure.what();
    report_error(p);
}

}  // namespace kestovan
