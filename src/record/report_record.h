#pragma once
// The byte list of an error report too long for the screen, kept beside the records when the
// program records: error-report-<time>.txt.

#include <optional>
#include <string>
#include <string_view>

#include "program/program.h"

namespace kestovan {

// Writes `text` whole to a new error-report file; its name, or nothing when the program is not
// recording or the file could not be written whole (which stops recording, as any failure).
std::optional<std::string> record_report_bytes(Program& p, std::string_view text);

}  // namespace kestovan
