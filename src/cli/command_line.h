#pragma once
// The command line: with no arguments the program runs as it always has; options only say where
// "COM1:" and "COM2:" lead, or ask for the simulated module, recording, the port list, help or
// the version.

#include <string>
#include <vector>

#include "link/port_map.h"

namespace kestovan {

struct CommandLine {
    enum class Action { run, help, version, list_ports, usage_error };
    Action action = Action::run;
    PortMap ports;
    bool simulate = false;
    std::string record_directory;  // --record: where readings and scans are written; "" for none
    std::string error;             // the one-line complaint of a usage error
};

CommandLine parse_command_line(const std::vector<std::string>& arguments);
std::string usage_text();

}  // namespace kestovan
