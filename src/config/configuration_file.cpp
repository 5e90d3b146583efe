#include "config/configuration_file.h"

#include <optional>
#include <string>
#include <string_view>

#include "config/configuration_record.h"
#include "program/waiting.h"

namespace kestovan {

namespace fs = std::filesystem;

namespace {

void report_and_wait(Program& p, std::string_view message) {
    p.console.clear_screen();
    p.console.print_text(message, Ending::line);
    wait_key(p);
}

}  // namespace

bool read_configuration_file(ProgramState& s, const fs::path& file) {
    std::optional<std::string> text = read_file(file, largest_configuration_file);
    return text && read_configuration(*text, s);
}

void load_configuration(Program& p) {
    apply_defaults(p);
    if (!read_configuration_file(p, configuration_file_name)) {
        report_and_wait(p, "Unable to read KESTOVAN.CFG file, press any key to continue");
        apply_configuration_fallbacks(p);
    }
    derive_configuration_values(p);
}

void save_configuration(Program& p) {
    // A link stays a link: what it leads to is replaced, in its own directory.
    std::optional<fs::path> file = link_target(configuration_file_name);
    if (!file || !write_file_atomically(*file, format_configuration(p)))
        report_and_wait(p, "Unable to save KESTOVAN.CFG file, press any key to continue");
}

}  // namespace kestovan
