#include "record/file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestovan {

namespace {

RecordError failure(const std::string& name, int error) {
    return RecordError(name + ": " + std::strerror(error), error);
}

class DescriptorSink : public RecordSink {
  public:
    DescriptorSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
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
            ssize_t n = fd_ >= 0 ? ::write(fd_, bytes.data(), bytes.size()) : -1;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw failure(name_, fd_ >= 0 ? errno : EBADF);
            bytes.remove_prefix(static_cast<size_t>(n));
            size_ += static_cast<uint64_t>(n);
        }
    }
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
    int fd_;
    std::string name_;
    uint64_t size_ = 0;  // counted from the first write
};

}  // namespace

std::unique_ptr<RecordSink> descriptor_sink(int fd, std::string name) {
    return std::make_unique<DescriptorSink>(fd, std::move(name));
}

std::unique_ptr<RecordSink> replace_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw failure(path, errno);
    return descriptor_sink(fd, path);
}

void remove_file(const std::string& path) {
    ::unlink(path.c_str());
}

std::unique_ptr<RecordSink> standard_output() {
    int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw failure("standard output", errno);
    return descriptor_sink(fd, "standard output");
}

namespace {
bool waits(const struct stat& status) {
    return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}
}  // namespace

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
