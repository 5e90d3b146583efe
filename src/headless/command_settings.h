#pragma once
// The settings a command without a screen runs with: the start values, then the configuration
// file (never written here), then the options of its command line. What the file could not
// give, and every change the checks make, becomes one line for standard error; an option the
// settings cannot take becomes a usage error, before anything is sent to the module.

#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "link/port_map.h"
#include "program/program_state.h"

namespace kestovan {

// Lines for standard error, each without its line end.
using Notes = std::vector<std::string>;

// The configuration file `file` into `s`, as a program start loads it but without a question:
// a missing, unreadable or broken file gives the built-in settings for what it could not give,
// and a value out of range is replaced by the value the interactive start would use. Says so in
// `notes`. A file `named` on the command line must be there and readable: the usage error when
// it is not, with nothing loaded and no note.
std::optional<std::string> load_command_settings(ProgramState& s, const std::string& file,
                                                 Notes& notes, bool named = false);

// The port name the command signs on through ("COM1:" or "COM2:"), with `ports` pointing it at
// the device --port names. --com1 and --com2 are in `ports` already.
void apply_port_options(ProgramState& s, const CommonOptions& options, PortMap& ports);

// --channel, --gain, --bipolar/--unipolar, --word-bits, --rate (rounded to the converter's
// steps), --averaging and --dac, with everything that follows from them.
void apply_converter_options(ProgramState& s, const ConverterOptions& options);

// Where the settings a scan check may refuse came from, so that the refusal names it.
struct SettingSources {
    bool averaging_named = false;       // --averaging was given
    std::string file = "KESTOVAN.CFG";  // the configuration file the others came from
};

// --type, --codes and --interval into the scan settings, then the interval checked against the
// limits of these settings as a scan start checks it. An averaging factor from the file that the
// limits force down is halved step by step (one note each); one given with --averaging is a
// usage error naming the largest that fits. An interval out of limits is a usage error naming
// where it came from. A usage error, or nothing when the scan can start.
std::optional<std::string> apply_scan_options(ProgramState& s, const ScanOptions& options,
                                              const SettingSources& sources, Notes& notes);
// The same for settings of KESTOVAN.CFG and no --averaging.
inline std::optional<std::string> apply_scan_options(ProgramState& s, const ScanOptions& options,
                                                     Notes& notes) {
    return apply_scan_options(s, options, SettingSources{}, notes);
}

}  // namespace kestovan
