#pragma once
// Record files on the machine's file descriptors: a file of a record directory, a file named on
// the command line, or standard output.

#include <memory>
#include <optional>
#include <string>

#include "record/record_store.h"

namespace kestovan {

// The sink of the open descriptor `fd`, called `name` in messages; it closes the descriptor.
std::unique_ptr<RecordSink> descriptor_sink(int fd, std::string name);
// The file at `path`, created or emptied, written from its start. Throws RecordError. A FIFO or
// a terminal is written without waiting for its reader (write_some).
std::unique_ptr<RecordSink> replace_file(const std::string& path);
// Why replace_file(`path`) would fail ("<path>: <reason>"), found without touching the file; or
// nothing.
std::optional<std::string> cannot_replace(const std::string& path);
// Takes away the file at `path`, if it is there. Never throws.
void remove_file(const std::string& path);
// Standard output, through a descriptor of its own. Throws RecordError. A pipe, a FIFO, a
// terminal or a socket is written without waiting for its reader (write_some).
std::unique_ptr<RecordSink> standard_output();
// Whether whoever reads standard output, or the file at `path`, waits for each row as it comes:
// a pipe, a socket or a terminal. Rows to a file may wait a second and go in one write.
bool reader_waits_on_standard_output();
bool reader_waits_on_path(const std::string& path);

}  // namespace kestovan
