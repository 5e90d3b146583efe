/*
 * Keeps record files in one directory. Existence checks and removals ignore file system errors,
 * while creation refuses a name already there and throws RecordError with the system's reason and
 * errno. prepare_record_directory readies the directory before any of these and reports a problem
 * as one line of text.
 */
#include "record/directory_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "record/file_sink.h"

namespace kestovan {

namespace {

std::string reason(int error) {
    return std::strerror(error);
}

}  // namespace

bool DirectoryStore::exists(const std::string& name) {
    std::error_code ignored;
    return std::filesystem::exists(directory_ / name, ignored);
}

std::unique_ptr<RecordSink> DirectoryStore::create(const std::string& name) {
    std::string path = (directory_ / name).string();
    // O_EXCL makes the open fail when the name already exists, so an earlier record is never
    // overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw RecordError(name + ": " + reason(errno), errno);
    return descriptor_sink(fd, name);
}

void DirectoryStore::remove(const std::string& name) {
    std::error_code ignored;
    std::filesystem::remove(directory_ / name, ignored);
}

std::optional<std::string> prepare_record_directory(const std::filesystem::path& directory) {
    if (directory.empty()) return "--record needs a directory";
    std::error_code error;
    if (std::filesystem::exists(directory, error) &&
        !std::filesystem::is_directory(directory, error))
        return directory.string() + " is not a directory";
    std::filesystem::create_directories(directory, error);
    if (error) return "cannot create " + directory.string() + ": " + error.message();
    // Creating files needs both write and search permission on the directory.
    if (::access(directory.c_str(), W_OK | X_OK) != 0)
        return "cannot write in " + directory.string() + ": " + reason(errno);
    return std::nullopt;
}

}  // namespace kestovan
