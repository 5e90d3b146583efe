#pragma once
// KESTOVAN.CFG in the current directory: read once at every start, written when the operator
// asks for it at the exit prompt. A save replaces the file as a whole or not at all.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "program/program.h"

namespace kestovan {

inline constexpr const char* configuration_file_name = "KESTOVAN.CFG";

// Start values, then the record from KESTOVAN.CFG; when that cannot be read, a message and a key
// wait, then the fallback values. Either way the derived values follow. Always returns.
void load_configuration(Program& p);
// Writes the record to KESTOVAN.CFG; on failure the old file stays as it was and a message waits
// for a key. Always returns.
void save_configuration(Program& p);

// The record read from `file` into the state; false when the file cannot be read or a value in
// it cannot (the values read before that one are kept).
bool read_configuration_file(ProgramState& s, const std::filesystem::path& file);

// The whole content of a file, or none when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& file);

// Writes `content` to a new file beside `file`, syncs it to the disk and renames it over `file`.
// On any failure the new file is removed and `file` is left untouched; false then. An existing
// file that is not writable is not replaced; its permission bits carry over to the new file.
bool write_file_atomically(const std::filesystem::path& file, std::string_view content);

}  // namespace kestovan
