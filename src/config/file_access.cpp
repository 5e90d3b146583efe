#include "config/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace kestovan {

namespace fs = std::filesystem;

namespace {

// Linux gives up on a chain of links after as many.
constexpr int longest_link_chain = 40;
// A file overwritten in place is put back as it was when the new content cannot be written in
// full, if it was no larger than this.
constexpr std::size_t largest_put_back = 1024 * 1024;

// Closes a descriptor when it goes out of scope.
class FileHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Opens `file` for reading without waiting for a writer or a device; none unless it is a regular
// file. O_NONBLOCK means nothing to a regular file, so its reads behave as usual.
std::optional<int> open_regular_file(const fs::path& file, struct stat& info) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

// Reads at most `limit` bytes into `out`; the count, or -1 on a failure.
ssize_t read_some(int fd, char* out, std::size_t limit) {
    for (;;) {
        ssize_t got = ::read(fd, out, limit);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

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
void sync_directory_of(const fs::path& file) {
    fs::path directory = file.parent_path();
    if (directory.empty()) directory = ".";
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

using Fill = std::function<bool(int)>;

// Writes `content` from the start of the file open as `fd`.
bool write_from_start(int fd, std::string_view content) {
    return ::lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, content);
}

// Ends the file open as `fd` where its offset stands.
bool cut_at_offset(int fd) {
    off_t end = ::lseek(fd, 0, SEEK_CUR);
    return end >= 0 && ::ftruncate(fd, end) == 0;
}

// Where a folder takes no new file (no write permission on it, no room for one more, or a file
// there that is a mount point and cannot be renamed over), the regular file `file` is written
// in place instead: `fill` writes from its start, the rest is cut off and the whole synced. When
// that fails part way, `before` (the old content, when it was read) is written back.
bool fill_in_place(const fs::path& file, const Fill& fill,
                   const std::optional<std::string>& before) {
    int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok) {
        ::close(fd);
        return false;
    }
    ok = fill(fd) && cut_at_offset(fd) && ::fsync(fd) == 0;
    if (!ok && before && write_from_start(fd, *before) && cut_at_offset(fd)) ::fsync(fd);
    return ::close(fd) == 0 && ok;
}

// How an atomic replacement ended: done, failed with everything as it was, or failed because no
// new file could be made beside the old one or renamed over it.
enum class Replacement { done, failed, no_new_file };

// Fills a new file beside `file` by `fill`, syncs it and renames it over `file`. Refuses to
// replace anything but a writable regular file. `mode` gives the permission bits; none keeps
// those of the file replaced, or gives a new file the usual ones.
Replacement replace_atomically(const fs::path& file, std::optional<mode_t> mode, const Fill& fill) {
    struct stat old {};
    bool replacing = ::lstat(file.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) return Replacement::failed;
    // The rename needs only the directory's permission; a write-protected file stays protected.
    if (replacing && ::access(file.c_str(), W_OK) != 0) return Replacement::failed;
    if (!mode) mode = replacing ? (old.st_mode & 07777) : new_file_mode();
    // Only a file that is there can be written in place.
    Replacement refused = replacing ? Replacement::no_new_file : Replacement::failed;

    std::string temporary = file.string() + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return refused;
    bool ok = ::fchmod(fd, *mode) == 0 && fill(fd) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temporary.c_str());
        return Replacement::failed;
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return refused;
    }
    sync_directory_of(file);
    return Replacement::done;
}

// replace_atomically, and where the folder takes no new file, fill_in_place.
bool replace(const fs::path& file, std::optional<mode_t> mode, const Fill& fill,
             const std::function<std::optional<std::string>()>& old_content) {
    switch (replace_atomically(file, mode, fill)) {
        case Replacement::done:
            return true;
        case Replacement::failed:
            return false;
        case Replacement::no_new_file:
            return fill_in_place(file, fill, old_content());
    }
    return false;
}

}  // namespace

std::optional<std::string> read_file(const fs::path& file, std::size_t limit,
                                     std::string* why_not) {
    auto refused = [why_not](std::string why) -> std::optional<std::string> {
        if (why_not) *why_not = std::move(why);
        return std::nullopt;
    };
    const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
    int opened = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) return refused(std::strerror(errno));
    FileHandle fd(opened);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return refused(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return refused("a directory");
    if (!S_ISREG(info.st_mode)) return refused("not a regular file");
    if (static_cast<std::size_t>(info.st_size) > limit) return refused(too_large);
    // One byte more than the limit tells a file that grew since fstat from one that did not.
    std::string content(limit + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        ssize_t got = read_some(fd.get(), content.data() + filled, content.size() - filled);
        if (got < 0) return refused(std::strerror(errno));
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        if (filled > limit) return refused(too_large);
    }
    content.resize(filled);
    return content;
}

std::optional<fs::path> link_target(const fs::path& file) {
    fs::path target = file;
    for (int hops = 0;; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error))) return target;
        if (hops == longest_link_chain) return std::nullopt;
        fs::path next = fs::read_symlink(target, error);
        if (error) return std::nullopt;
        // A relative link leads on from the directory the link stands in.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

bool write_file_safely(const fs::path& file, std::string_view content) {
    return replace(
        file, std::nullopt, [&](int fd) { return write_from_start(fd, content); },
        [&] { return read_file(file, largest_put_back); });
}

bool copy_file_safely(const fs::path& from, const fs::path& to) {
    struct stat info {};
    std::optional<int> opened = open_regular_file(from, info);
    if (!opened) return false;
    FileHandle source(*opened);
    auto copy = [&](int fd) {
        std::array<char, 65536> buffer;
        if (::lseek(source.get(), 0, SEEK_SET) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
        for (;;) {
            ssize_t got = read_some(source.get(), buffer.data(), buffer.size());
            if (got < 0) return false;
            if (got == 0) return true;
            if (!write_all(fd, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
                return false;
        }
    };
    // A backup written in place that breaks off is no loss: the file it copies is untouched.
    return replace(to, info.st_mode & 07777, copy, [] { return std::nullopt; });
}

}  // namespace kestovan
