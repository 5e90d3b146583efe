#pragma once
// What the info topic says of the module a run reads: the program, the link, the module's
// version byte, the converter settings and, for a scan, the scan settings. The same facts as
// the header block of a record file, as one JSON object.

#include <string>
#include <string_view>

#include "program/program.h"

namespace kestovan {

// `command` is "read" or "scan"; a scan adds its settings.
std::string module_info_json(const Program& p, std::string_view command);

}  // namespace kestovan
