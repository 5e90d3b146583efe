/*
 * Opens the port once, before the sign-on, to tell a lasting failure from one that may pass.
 */
#include "headless/port_check.h"

namespace kestovan {

std::optional<std::vector<std::string>> lasting_port_failure(SerialPort& port,
                                                             const std::string& port_name,
                                                             int buffer_size) {
    try {
        port.open(port_name, 300, buffer_size);
    } catch (const PortError& failure) {
        // A failure that may pass gives nothing, which leaves the retries to the sign-on.
        if (!failure.lasting()) return std::nullopt;
        std::vector<std::string> lines = {std::string("kestovan: ") + failure.what()};
        if (!failure.advice().empty()) lines.push_back("kestovan: " + failure.advice());
        return lines;
    }
    // The port is closed again so that the sign-on opens it afresh.
    port.close();
    return std::nullopt;
}

}  // namespace kestovan
