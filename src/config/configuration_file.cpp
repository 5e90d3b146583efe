#include "config/configuration_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "config/configuration_record.h"
#include "program/waiting.h"

namespace kestovan {

namespace {

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The mode a newly created file gets. The mask can only be read by setting it; the program has
// one thread, so nothing sees the moment in between.
mode_t new_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Makes the rename itself durable. The new content is already safe, so a failure here is not
// reported.
void sync_directory_of(const std::filesystem::path& file) {
    std::filesystem::path directory = file.parent_path();
    if (directory.empty()) directory = ".";
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void report_and_wait(Program& p, std::string_view message) {
    p.console.clear_screen();
    p.console.print_text(message, Ending::line);
    wait_key(p);
}

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    std::array<char, 4096> buffer;
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

bool write_file_atomically(const std::filesystem::path& file, std::string_view content) {
    struct stat old {};
    bool replacing = ::stat(file.c_str(), &old) == 0;
    // The rename needs only the directory's permission; a write-protected file stays protected.
    if (replacing && ::access(file.c_str(), W_OK) != 0) return false;

    std::string temporary = file.string() + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    mode_t mode = replacing ? (old.st_mode & 07777) : new_file_mode();
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, content) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), file.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    sync_directory_of(file);
    return true;
}

bool read_configuration_file(ProgramState& s, const std::filesystem::path& file) {
    std::optional<std::string> text = read_file(file);
    return text && read_configuration(*text, s);
}

void load_configuration(Program& p) {
    apply_defaults(p);
    if (!read_configuration_file(p, configuration_file_name)) {
        report_and_wait(p, "Unable to read KESTOVAN.CFG file, press any key to continue");
        apply_configuration_fallbacks(p);
    }
    derive_configuration_values(p);
}

void save_configuration(Program& p) {
    if (!write_file_atomically(configuration_file_name, format_configuration(p)))
        report_and_wait(p, "Unable to save KESTOVAN.CFG file, press any key to continue");
}

}  // namespace kestovan
