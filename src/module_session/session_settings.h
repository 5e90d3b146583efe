#pragma once
// The settings a session with a module starts from: the start values and the built-in settings,
// or a KESTOVAN.CFG the caller names (read, never written; no file is read unasked), then the
// port and the baud rate the caller gives.

#include <optional>
#include <string>

#include "link/port_map.h"
#include "program/program_state.h"

namespace kestovan {

struct SessionOptions {
    // A device path, "COM1:" or "COM2:"; nothing for the port of the settings.
    std::optional<std::string> port;
    std::optional<int> baud;
    // A KESTOVAN.CFG to read.
    std::optional<std::string> config;
};

// The settings into `s`, and `ports` pointed at the device a path names. A usage error naming the
// value and what is allowed: a file that cannot be read in full or holds a value out of range (a
// library does not stand in values of its own for the ones asked for), a rate none of 300 to
// 9600 baud.
std::optional<std::string> load_session_settings(const SessionOptions& options, ProgramState& s,
                                                 PortMap& ports);

}  // namespace kestovan
