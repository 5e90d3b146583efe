/*
 * Builds a session's settings in a fixed order: the defaults, then either the named configuration
 * file brought into range or the built-in fallbacks, then the derived values and point counts,
 * then the caller's port and baud rate. A refusal returns its message with `s` already partly
 * filled.
 */
#include "module_session/session_settings.h"

#include "config/configuration_file.h"
#include "config/configuration_ranges.h"
#include "config/configuration_record.h"
#include "link/reply_timeout.h"
#include "program/scan_settings.h"

namespace kestovan {

namespace {
constexpr const char* first_port = "COM1:";
constexpr const char* second_port = "COM2:";
}  // namespace

std::optional<std::string> load_session_settings(const SessionOptions& options, ProgramState& s,
                                                 PortMap& ports) {
    apply_defaults(s);
    if (options.config) {
        if (!read_configuration_file(s, *options.config))
            return "config: " + *options.config +
                   " could not be read in full (not a KESTOVAN.CFG, or one that breaks off)";
        // A value that had to be replaced refuses the file rather than run with the replacement;
        // only the first one is named.
        std::vector<ReplacedValue> out_of_range = bring_configuration_into_range(s);
        if (!out_of_range.empty())
            return "config: " + *options.config + ": " + out_of_range.front().name +
                   " out of range (the program would use " + out_of_range.front().now + ")";
    } else {
        apply_configuration_fallbacks(s);
    }
    derive_configuration_values(s);
    count_points(s);

    if (options.port) {
        if (*options.port == first_port || *options.port == second_port) {
            s.port_name = *options.port;
        } else {
            // A device named by its path is reached through the first port name.
            ports.com1 = *options.port;
            s.port_name = first_port;
        }
    }
    if (options.baud) {
        int index = -1;
        for (int i = 0; i < static_cast<int>(s.baud_names.size()); ++i)
            if (s.baud_names[i] == std::to_string(*options.baud)) index = i;
        if (index < 0)
            return "baud: " + std::to_string(*options.baud) +
                   " is not a rate of the module (300, 600, 1200, 2400, 4800 or 9600)";
        s.baud_index = static_cast<int16_t>(index);
        // The reply timeout follows the new rate.
        update_reply_timeout(s);
    }
    return std::nullopt;
}

}  // namespace kestovan
