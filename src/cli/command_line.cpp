#include "cli/command_line.h"

namespace kestovan {

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine line;
    auto fail = [&](const std::string& why) {
        line.action = CommandLine::Action::usage_error;
        line.error = "kestovan: " + why + " (try kestovan --help)";
        return line;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        std::string option = a.substr(0, a.find('='));
        if (option == "--com1" || option == "--com2") {
            // The path follows as the next argument or, GNU style, after "=".
            std::string path;
            if (option.size() < a.size())
                path = a.substr(option.size() + 1);
            else if (i + 1 < arguments.size())
                path = arguments[++i];
            if (path.empty()) return fail(option + " needs a device path");
            (option == "--com1" ? line.ports.com1 : line.ports.com2) = path;
        } else if (option == "--record") {
            // The directory follows as the next argument or after "=".
            if (option.size() < a.size())
                line.record_directory = a.substr(option.size() + 1);
            else if (i + 1 < arguments.size())
                line.record_directory = arguments[++i];
            if (line.record_directory.empty()) return fail("--record needs a directory");
        } else if (a == "--simulate") {
            line.simulate = true;
        } else if (a == "--list-ports") {
            line.action = CommandLine::Action::list_ports;
        } else if (a == "--help" || a == "-h") {
            line.action = CommandLine::Action::help;
        } else if (a == "--version") {
            line.action = CommandLine::Action::version;
        } else {
            return fail("unknown option " + a);
        }
    }
    return line;
}

std::string usage_text() {
    return "Usage: kestovan [--com1 PATH] [--com2 PATH] [--simulate] [--record DIR]\n"
           "       kestovan --list-ports | --help | --version\n"
           "\n"
           "Operates a T417 data-acquisition module on a serial port. Settings are kept in\n"
           "KESTOVAN.CFG in the current directory.\n"
           "\n"
           "  --com1 PATH    the device the port name COM1: stands for (default /dev/ttyS0);\n"
           "                 also written --com1=PATH\n"
           "  --com2 PATH    the device the port name COM2: stands for (default /dev/ttyS1);\n"
           "                 also written --com2=PATH\n"
           "  --simulate     both port names lead to a built-in simulated module\n"
           "  --record DIR   write every live reading and every scan to CSV files in DIR,\n"
           "                 with a plot of each scan (DIR is created if needed)\n"
           "  --list-ports   list the serial devices of this machine and exit\n"
           "  --help         show this text and exit\n"
           "  --version      show the version and exit\n";
}

}  // namespace kestovan
