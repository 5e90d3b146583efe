#include "record/file_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kestovan {

namespace {

RecordError failure(const std::string& name, int error) {
    return RecordError(name + ": " + std::strerror(error), error);
}

// How a descriptor's writes meet a reader that falls behind.
enum class Pace {
    waits,       // a blocking write: a file, or a reader the program cannot hold back from
    holds_back,  // a descriptor of its own in non-blocking mode: a pipe, a FIFO, a terminal
    socket,      // a shared socket, sent to without waiting
};

class DescriptorSink : public RecordSink {
  public:
    DescriptorSink(int fd, std::string name, Pace pace = Pace::waits)
        : fd_(fd), name_(std::move(name)), pace_(pace) {}
    ~DescriptorSink() override {
        if (fd_ >= 0) ::close(fd_);
    }
    DescriptorSink(const DescriptorSink&) = delete;
    DescriptorSink& operator=(const DescriptorSink&) = delete;

    void write(std::string_view bytes) override {
        // A file whose directory was removed still takes writes that no one will ever read.
        struct stat status {};
        if (fd_ >= 0 && ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_nlink == 0)
            throw RecordError(name_ + ": the file was removed");
        while (!bytes.empty()) {
            size_t n = put(bytes, false);
            if (n == 0) {
                // Asked to wait: only write() waits, and only on this one output.
                pollfd ready{fd_, POLLOUT, 0};
                ::poll(&ready, 1, -1);
            }
            bytes.remove_prefix(n);
        }
    }
    size_t write_some(std::string_view bytes) override {
        if (pace_ == Pace::waits) {
            write(bytes);
            return bytes.size();
        }
        size_t taken = 0;
        while (taken < bytes.size()) {
            size_t n = put(bytes.substr(taken), true);
            if (n == 0) break;
            taken += n;
        }
        return taken;
    }
    int writable_handle() const override { return pace_ == Pace::waits ? -1 : fd_; }
    uint64_t size() const override { return size_; }
    // Everything this sink wrote lies at the end of the file, which may have held more before
    // (standard output appended to a file): the cut is reckoned back from the file's end.
    void cut_to(uint64_t length) override {
        if (fd_ < 0) throw failure(name_, EBADF);
        if (length > size_) throw failure(name_, EINVAL);
        struct stat status {};
        if (::fstat(fd_, &status) != 0) throw failure(name_, errno);
        off_t end = status.st_size - static_cast<off_t>(size_ - length);
        if (end < 0 || ::ftruncate(fd_, end) != 0 || ::lseek(fd_, end, SEEK_SET) != end)
            throw failure(name_, errno);
        size_ = length;
    }
    void close() override {
        int fd = fd_;
        fd_ = -1;
        // Some file systems report a failed write only here.
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw failure(name_, errno);
    }

  private:
    // One write of some of `bytes`: the number taken, 0 when the output would have the program
    // wait (never for a sink that waits). Throws RecordError.
    size_t put(std::string_view bytes, bool without_waiting) {
        for (;;) {
            ssize_t n = -1;
            if (fd_ < 0)
                errno = EBADF;
            else if (pace_ == Pace::socket)
                n = ::send(fd_, bytes.data(), bytes.size(),
                           MSG_NOSIGNAL | (without_waiting ? MSG_DONTWAIT : 0));
            else
                n = ::write(fd_, bytes.data(), bytes.size());
            if (n >= 0) {
                size_ += static_cast<uint64_t>(n);
                return static_cast<size_t>(n);
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            throw failure(name_, errno);
        }
    }

    int fd_;
    std::string name_;
    Pace pace_;
    uint64_t size_ = 0;  // counted from the first write
};

bool waits(const struct stat& status) {
    return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

// The same pipe, FIFO or terminal as `fd`, through an open file description of its own: non-
// blocking there, it holds the program back from nothing, while the one it shares with the shell
// and the other programs on it stays as they set it. -1 when it cannot be had.
int own_non_blocking_description(int fd) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) return -1;
    struct stat shared {
    }, mine{};
    if (::fstat(fd, &shared) != 0 || ::fstat(own, &mine) != 0 || shared.st_dev != mine.st_dev ||
        shared.st_ino != mine.st_ino) {
        ::close(own);
        return -1;
    }
    return own;
}

}  // namespace

std::unique_ptr<RecordSink> descriptor_sink(int fd, std::string name) {
    return std::make_unique<DescriptorSink>(fd, std::move(name));
}

std::unique_ptr<RecordSink> replace_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw failure(path, errno);
    // A FIFO or a terminal opened here is this program's alone: it may be made non-blocking.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || ::isatty(fd) == 1) &&
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0)
        return std::make_unique<DescriptorSink>(fd, path, Pace::holds_back);
    return descriptor_sink(fd, path);
}

std::optional<std::string> cannot_replace(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return path + ": " + std::strerror(EISDIR);
        if (::access(path.c_str(), W_OK) != 0) return path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (errno != ENOENT) return path + ": " + std::strerror(errno);
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
        return path + ": " + std::strerror(errno);
    return std::nullopt;
}

void remove_file(const std::string& path) {
    ::unlink(path.c_str());
}

std::unique_ptr<RecordSink> standard_output() {
    const std::string name = "standard output";
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0) throw failure(name, errno);
    if (S_ISFIFO(status.st_mode) || ::isatty(STDOUT_FILENO) == 1) {
        int own = own_non_blocking_description(STDOUT_FILENO);
        if (own >= 0) return std::make_unique<DescriptorSink>(own, name, Pace::holds_back);
    }
    int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw failure(name, errno);
    Pace pace = S_ISSOCK(status.st_mode) ? Pace::socket : Pace::waits;
    return std::make_unique<DescriptorSink>(fd, name, pace);
}

bool reader_waits_on_standard_output() {
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0) return false;
    return waits(status) || ::isatty(STDOUT_FILENO) == 1;
}

bool reader_waits_on_path(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    // A terminal named by its path is a character device that is not /dev/null.
    return waits(status) || (S_ISCHR(status.st_mode) && path != "/dev/null");
}

}  // namespace kestovan
