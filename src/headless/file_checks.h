#pragma once
// Files a command names are checked before anything is sent to the module: a run that would only
// find at its end that its plot cannot be written is a run for nothing.

#include <optional>
#include <string>

namespace kestovan {

// Why the plot file `path` could not be written when the run ends: its folder is missing, is no
// folder or cannot be written, or the file is a folder or cannot be written. Nothing when it
// can. The text starts with the option ("--plot a/b.svg: ...").
std::optional<std::string> plot_file_problem(const std::string& path);

}  // namespace kestovan
