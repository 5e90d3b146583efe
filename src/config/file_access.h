#pragma once
// The file system as the configuration file meets it: a bounded read that never blocks, and
// replacements that happen as a whole or not at all, wherever the folder lets a new file be made.
// Only regular files are read or replaced; a FIFO, a device or a directory in their place is left
// alone and counts as a failure.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestovan {

// The whole content of the regular file `file` when it holds at most `limit` bytes; none when it
// is missing, cannot be read, is larger, or is not a regular file, and then `why_not`, when
// given, says which ("No such file or directory", "a directory"). Opening never waits, so a FIFO
// or a device in its place is refused at once.
std::optional<std::string> read_file(const std::filesystem::path& file, std::size_t limit,
                                     std::string* why_not = nullptr);

// The file that a save of `file` replaces: `file` itself, or, when it is a symbolic link, the
// file at the end of its chain of links (which need not exist yet). None for a loop of links.
std::optional<std::filesystem::path> link_target(const std::filesystem::path& file);

// Writes `content` to a new file beside `file`, syncs it to the disk and renames it over `file`.
// On a failure the new file is removed and `file` is left untouched; false then. Only a regular
// file is replaced, and not when it is write-protected; its permission bits carry over.
// Where no new file can be made beside `file` or renamed over it (a folder without write
// permission, say) but `file` is there and writable, `file` is written in place instead; should
// that break off, its old content is written back (if it was at most 1 MiB). False when that
// fails too.
bool write_file_safely(const std::filesystem::path& file, std::string_view content);

// Replaces `to` by a copy of the regular file `from`, in the same way as write_file_safely, with
// the permission bits of `from` (a copy written in place keeps those of `to`). False, with `from`
// untouched, when `from` is not a regular file or cannot be read, or the copy cannot be made.
bool copy_file_safely(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kestovan
