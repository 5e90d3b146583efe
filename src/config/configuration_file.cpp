/*
 * Loading runs start values, the file's record, fallbacks after a failed read, a range check, then
 * derived values, with one message and key wait if reading or the range check failed. Saving
 * resolves a link, backs up a file the last load could not read, and writes the whole record.
 */
#include "config/configuration_file.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "config/configuration_ranges.h"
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

// Keeps the file about to be replaced as the backup; true when there is nothing to keep.
bool keep_backup_of(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error))) return true;
    return copy_file_safely(file, configuration_backup_name);
}

}  // namespace

ConfigurationReading read_configuration_from(ProgramState& s, const fs::path& file) {
    ConfigurationReading reading;
    std::optional<std::string> text =
        read_file(file, largest_configuration_file, &reading.why_not_opened);
    reading.opened = text.has_value();
    // The short-circuit keeps an unopened file from being dereferenced; it counts as not read in
    // full.
    reading.in_full = text && read_configuration(*text, s);
    return reading;
}

bool read_configuration_file(ProgramState& s, const fs::path& file) {
    return read_configuration_from(s, file).in_full;
}

void load_configuration(Program& p) {
    apply_defaults(p);
    bool read_in_full = read_configuration_file(p, configuration_file_name);
    // Fallbacks overwrite their fields even when a partial read had set them.
    if (!read_in_full) apply_configuration_fallbacks(p);
    bool in_range = bring_configuration_into_range(p).empty();
    if (!read_in_full || !in_range) {
        p.configuration_unreadable = TRUE;
        report_and_wait(p, "Unable to read KESTOVAN.CFG file, press any key to continue");
    }
    // Runs last, so the control register comes from the final in-range settings.
    derive_configuration_values(p);
}

void save_configuration(Program& p) {
    // A link stays a link: what it leads to is replaced, in its own directory.
    std::optional<fs::path> file = link_target(configuration_file_name);
    // A failed backup stops the save, so an unreadable file is never replaced without its copy.
    bool saved = file && (!p.configuration_unreadable || keep_backup_of(*file)) &&
                 write_file_safely(*file, format_configuration(p));
    if (saved)
        p.configuration_unreadable = FALSE;
    else
        report_and_wait(p, "Unable to save KESTOVAN.CFG file, press any key to continue");
}

}  // namespace kestovan
