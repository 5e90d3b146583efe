/*
 * Turns a parsed command line into one run of a command without a screen. run_headless_command
 * sets up the terminal and the message sink, and then run gathers the settings, the output and the
 * publish settings. Each problem in those steps is thrown as a UsageError and caught in one place,
 * so the notes are printed first and then a single usage message. After that it checks standard
 * output, connects to the broker, starts the simulated module when asked, tries the port once, and
 * wires a Program to the idle work and the sign-on watch before handing it to the command.
 */
#include "headless/command_start.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "clock/system_clock.h"
#include "console/console.h"
#include "console/unattended_terminal.h"
#include "headless/command_idle.h"
#include "headless/command_messages.h"
#include "headless/command_run.h"
#include "headless/command_settings.h"
#include "headless/dac_command.h"
#include "headless/dio_command.h"
#include "headless/file_checks.h"
#include "headless/port_check.h"
#include "headless/read_command.h"
#include "headless/row_output.h"
#include "headless/row_publishing.h"
#include "headless/scan_command.h"
#include "link/posix_serial_port.h"
#include "pty_host.h"
#include "record/directory_store.h"
#include "record/file_sink.h"

namespace kestovan {

namespace {

using Action = CommandLine::Action;

// Gives the command name for the "--help" hint. Any action other than scan, dac or dio falls to
// "read", the same as the default branch in run.
const char* command_name(Action action) {
    switch (action) {
        case Action::scan:
            return "scan";
        case Action::dac:
            return "dac";
        case Action::dio:
            return "dio";
        default:
            return "read";
    }
}

// Thrown and caught only inside run's try block. It is not a std::exception, so the catch in
// run_headless_command does not handle it.
struct UsageError {
    std::string why;
};

// The settings of the command: the file, then the options. A usage error when the options ask
// for what the settings cannot do.
ProgramState command_settings(const CommandLine& line, PortMap& ports, Notes& notes) {
    ProgramState s;
    // A reason from loading the settings file is a usage error, so the command stops before the
    // port options are applied.
    if (std::optional<std::string> why =
            load_command_settings(s, line.common.config_file, notes, line.common.config_file_named))
        throw UsageError{*why};
    // Port options apply to every action and converter options only to read and scan. Scan options
    // come last because they are told whether averaging was given on the line and which settings
    // file was used.
    apply_port_options(s, line.common, ports);
    if (line.action == Action::read || line.action == Action::scan)
        apply_converter_options(s, line.converter);
    if (line.action == Action::scan)
        if (std::optional<std::string> why = apply_scan_options(
                s, line.scan, {line.converter.averaging.has_value(), line.common.config_file},
                notes))
            throw UsageError{*why};
    return s;
}

// dac and dio always print to standard output; read and scan do so only with "-o -" and no record
// directory. The result chooses the message layout and refuses a run whose standard output is
// closed.
bool rows_to_standard_output(const CommandLine& line) {
    return line.action == Action::dac || line.action == Action::dio ||
           (line.output.output == "-" && line.output.record_directory.empty());
}

// Where the rows go; the record directory is made ready first. A file named with -o is only
// checked here: it is opened (and emptied) once the module has signed on.
std::unique_ptr<RowOutput> prepare_output(const CommandLine& line,
                                          std::optional<DirectoryStore>& directory) {
    if (line.action == Action::dac || line.action == Action::dio)
        return std::make_unique<RowOutput>(standard_output, "standard output", true, "");
    const OutputOptions& o = line.output;
    if (!o.record_directory.empty()) {
        if (std::optional<std::string> why = prepare_record_directory(o.record_directory))
            throw UsageError{*why};
        directory.emplace(o.record_directory);
        return std::make_unique<RowOutput>(
            *directory, line.action == Action::scan ? "scan" : "readout", o.split);
    }
    // With no -o and no record directory the rows are dropped, but the plot path is still passed
    // on.
    if (o.output.empty()) return std::make_unique<RowOutput>(nowhere(), false, o.plot_file);
    if (o.output == "-")
        return std::make_unique<RowOutput>(standard_output, "standard output",
                                           reader_waits_on_standard_output(), o.plot_file);
    // A file that cannot be replaced is refused here, before anything is sent to the module.
    if (std::optional<std::string> why = cannot_replace(o.output)) throw UsageError{*why};
    std::string path = o.output;
    // The path is captured by value, so the opener does not depend on `line`; replace_file runs
    // only when RowOutput opens the stream.
    return std::make_unique<RowOutput>([path] { return replace_file(path); }, path,
                                       reader_waits_on_path(path), o.plot_file);
}

int run(const CommandLine& line, bool standard_output_closed, UnattendedTerminal& terminal,
        CommandMessages& messages) {
    // A copy, which apply_port_options and simulate_module take by reference before
    // PosixSerialPort is built from it.
    PortMap ports = line.common.ports;
    Notes notes;
    ProgramState settings;
    std::optional<DirectoryStore> directory;
    std::unique_ptr<RowOutput> output;
    std::optional<UsageError> usage;
    PublishSettings publish;
    try {
        // Settings come first: a bad settings file stops the run before the record directory is
        // prepared, and the publish settings need settings.port_name.
        settings = command_settings(line, ports, notes);
        if (!line.output.plot_file.empty())
            if (std::optional<std::string> why = plot_file_problem(line.output.plot_file))
                throw UsageError{*why};
        output = prepare_output(line, directory);
        if (line.mqtt.broker) {
            // The device named to the broker is "simulated", the mapped device, or empty when the
            // port has no mapping.
            std::string device = line.common.simulate
                                     ? "simulated"
                                     : ports.device_for(settings.port_name).value_or("");
            if (auto why = publish_settings(line.mqtt, device, publish)) throw UsageError{*why};
        }
    } catch (const UsageError& e) {
        usage = e;
    }
    // Notes are printed even when a usage error follows, so the user sees them together.
    for (const std::string& note : notes) messages.note(note);
    if (usage) {
        messages.error("kestovan: " + usage->why + " (try kestovan " + command_name(line.action) +
                       " --help)");
        return status_usage;
    }
    // Rows that would go nowhere are not worth a run.
    if (standard_output_closed && rows_to_standard_output(line)) {
        messages.error("kestovan: standard output is closed: the rows would be lost");
        return status_failure;
    }

    // The broker is asked first: one that refuses the client ends the run before the module
    // hears a byte.
    std::unique_ptr<Publisher> publisher;
    if (line.mqtt.broker) {
        std::optional<std::string> failure;
        // start_publishing reports a refusal through `failure` rather than by throwing.
        publisher = start_publishing(publish, messages, failure);
        if (failure) {
            messages.error(*failure);
            return status_failure;
        }
    }

    std::unique_ptr<sim::PtyHost> module;
    // The simulated module is made before the serial port takes the port map, and it lives until
    // run returns.
    if (line.common.simulate) module = sim::simulate_module(ports);
    PosixSerialPort port(ports);
    // A failure that waiting cannot mend prints each of its lines and ends the run before the
    // sign-on.
    if (auto failure = lasting_port_failure(port, settings.port_name, settings.input_buffer_size)) {
        for (const std::string& failure_line : *failure) messages.error(failure_line);
        return status_failure;
    }
    SystemClock clock;
    Console console(terminal);
    Program p(console, port, clock);
    // The checked settings replace the program's state after construction, before any command
    // touches the module.
    p.state() = settings;
    CommandIdle idle(messages, *output);
    // Both are pointers to locals that outlive every use of `p` in this function.
    p.idle_work = &idle;
    p.sign_on_watch = &messages;

    int status = status_done;
    switch (line.action) {
        case Action::scan:
            status = scan_command(p, line.stop, *output, messages, publisher.get());
            break;
        case Action::dac:
            // dac and dio get no publisher, so they return without finish_publishing.
            return dac_command(p, line.dac, *output, messages);
        case Action::dio:
            return dio_command(p, line.dio, *output, messages);
        default:
            status = read_command(p, line.stop, *output, messages, publisher.get());
            break;
    }
    finish_publishing(publisher.get());
    return status;
}

}  // namespace

int run_headless_command(const CommandLine& line, bool standard_output_closed) {
    try {
        UnattendedTerminal terminal;
        // Messages are laid out according to whether the rows share standard output.
        StandardErrorMessages messages(terminal, line.common.quiet, rows_to_standard_output(line));
        return run(line, standard_output_closed, terminal, messages);
    } catch (const std::exception& e) {
        // The machine itself could not be set up (a pipe, the simulated module's terminal).
        std::string text = std::string("kestovan: ") + e.what() + "\n";
        std::fputs(text.c_str(), stderr);
        return status_failure;
    }
}

}  // namespace kestovan
