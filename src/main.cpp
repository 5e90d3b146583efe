// kestovan: operates a T417 data-acquisition module from a text terminal.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program_start.h"
#include "cli/command_line.h"
#include "clock/system_clock.h"
#include "console/console.h"
#include "console/curses_terminal.h"
#include "console/standard_streams.h"
#include "headless/command_start.h"
#include "link/port_list.h"
#include "link/posix_serial_port.h"
#include "pty_host.h"
#include "record/directory_store.h"
#include "record/recorder.h"

namespace {

int run_interactive(kestovan::PortMap ports, bool simulate, const std::string& record_directory) {
    using namespace kestovan;
    std::unique_ptr<sim::PtyHost> module;
    if (simulate) module = sim::simulate_module(ports);
    PosixSerialPort port(ports);
    SystemClock clock;
    // Declared before the program, so the files are complete after every way out of it, a
    // terminating signal included.
    DirectoryStore record_store(record_directory);
    std::optional<Recorder> recorder;
    if (!record_directory.empty()) recorder.emplace(record_store);
    // The terminal is destroyed (restored) before anything is printed after it.
    int status = 0;
    {
        CursesTerminal terminal;
        // A crash must not leave the port shut to the next program.
        terminal.on_abrupt_end(&PosixSerialPort::release_after_crash, &port);
        Console console(terminal);
        Program program(console, port, clock);
        if (recorder) attach_recorder(program, *recorder);
        try {
            status = run_program(program);
        } catch (const TerminateRequest& request) {
            port.close();
            status = request.status;
        }
    }
    return status;
}

// What --help, --version and --list-ports print: status 1 when it could not all be written (a
// full disk, a closed output), so a script never takes a cut text for the whole.
int print_whole(const std::string& text) {
    errno = 0;
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    std::fprintf(stderr, "kestovan: standard output: %s\n",
                 errno != 0 ? std::strerror(errno) : "write failed");
    return 1;
}

// Text for a standard output that was closed at the start has nowhere to go: a failure.
int output_closed() {
    std::fputs("kestovan: standard output is closed\n", stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything opens a descriptor, which would otherwise take a closed one's number.
    const kestovan::StandardStreams streams = kestovan::fill_closed_standard_streams();
    using kestovan::CommandLine;
    CommandLine line =
        kestovan::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    bool writes_to_standard_output = line.action == CommandLine::Action::help ||
                                     line.action == CommandLine::Action::version ||
                                     line.action == CommandLine::Action::list_ports;
    if (writes_to_standard_output && streams.output_closed) return output_closed();
    switch (line.action) {
        case CommandLine::Action::help:
            return print_whole(line.help);
        case CommandLine::Action::version:
            return print_whole(std::string("kestovan ") + KESTOVAN_VERSION + "\n");
        case CommandLine::Action::usage_error:
            std::fprintf(stderr, "%s\n", line.error.c_str());
            return 2;
        case CommandLine::Action::list_ports: {
            std::string devices;
            for (const std::string& device : kestovan::list_serial_ports())
                devices += device + "\n";
            return print_whole(devices);
        }
        case CommandLine::Action::read:
        case CommandLine::Action::scan:
        case CommandLine::Action::dac:
        case CommandLine::Action::dio:
            return kestovan::run_headless_command(line, streams.output_closed);
        case CommandLine::Action::run:
            break;
    }
    if (!line.record_directory.empty()) {
        if (auto problem = kestovan::prepare_record_directory(line.record_directory)) {
            std::fprintf(stderr, "kestovan: %s\n", problem->c_str());
            return 2;
        }
    }
    try {
        return run_interactive(line.ports, line.simulate, line.record_directory);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestovan: %s\n", e.what());
        return 1;
    }
}
