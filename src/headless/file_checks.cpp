/*
 * Checks before a run that a plot file can be written, first with stat and access on its folder
 * and then on the file itself.
 */
#include "headless/file_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kestovan {

std::optional<std::string> plot_file_problem(const std::string& path) {
    const std::string option = "--plot " + path + ": ";
    std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare name such as "plot.svg" has an empty parent, which is taken as the current folder.
    if (folder.empty()) folder = ".";
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT) return option + "the folder " + folder + " does not exist";
        // errno is read straight after the failed stat, before any other call can change it.
        return option + "the folder " + folder + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) return option + folder + " is not a folder";
    // The plot is made in its folder, or replaces the file there.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return option + "the folder " + folder + " cannot be written (" + std::strerror(errno) +
               ")";
    // A file that does not exist yet is accepted once its folder is writable.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return option + "is a folder";
    if (::access(path.c_str(), W_OK) != 0)
        return option + "cannot be written (" + std::string(std::strerror(errno)) + ")";
    return std::nullopt;
}

}  // namespace kestovan
