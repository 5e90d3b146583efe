#pragma once
// The port a command uses, tried once before its sign-on. The sign-on retries a port that fails
// for some 20 s, which suits a port another program holds for a moment; a device that is not
// there, is no serial device or may not be opened by this user stays so, and a script is better
// told at once.

#include <optional>
#include <string>
#include <vector>

#include "program/serial_port.h"

namespace kestovan {

// Opens `port_name` at 300 baud and closes it again. A failure that waiting cannot mend gives
// the lines for standard error (the device and the cause, then what to do where that is known);
// any other outcome gives nothing, and the sign-on goes on as ever. Nothing is sent.
std::optional<std::vector<std::string>> lasting_port_failure(SerialPort& port,
                                                             const std::string& port_name,
                                                             int buffer_size);

}  // namespace kestovan
