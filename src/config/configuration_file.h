#pragma once
// KESTOVAN.CFG in the current directory: read once at every start, written when the operator
// asks for it at the exit prompt. A save replaces the file as a whole or not at all (in a folder
// that takes no new file, it writes the file in place), and a file that could not be read is
// kept as KESTOVAN.CFG.bak before the first save replaces it.

#include <cstddef>
#include <filesystem>
#include <string>

#include "config/file_access.h"
#include "program/program.h"

namespace kestovan {

inline constexpr const char* configuration_file_name = "KESTOVAN.CFG";
inline constexpr const char* configuration_backup_name = "KESTOVAN.CFG.bak";
// The record takes some 150 bytes; a file far larger than that is not a configuration.
inline constexpr std::size_t largest_configuration_file = 64 * 1024;

// Start values, then the record from KESTOVAN.CFG; when that cannot be read in full or holds
// values out of range, a message and a key wait, then the fallback values for what could not be
// read and the nearest usable values for what was out of range. Either way the derived values
// follow. Always returns.
void load_configuration(Program& p);
// Writes the record to KESTOVAN.CFG (to the file it links to, when it is a symbolic link); on
// failure the old file stays as it was and a message waits for a key. Always returns.
void save_configuration(Program& p);

// How reading a configuration file went.
struct ConfigurationReading {
    bool opened = false;         // the file was there and could be read as a whole
    bool in_full = false;        // and every value of the record in it could be read
    std::string why_not_opened;  // when not opened: why ("No such file or directory")
};

// The record read from `file` into the state; when a value cannot be read, the values read
// before it are kept. A file that cannot be opened changes nothing.
ConfigurationReading read_configuration_from(ProgramState& s, const std::filesystem::path& file);
// The same; true only when the record was read in full.
bool read_configuration_file(ProgramState& s, const std::filesystem::path& file);

}  // namespace kestovan
