#include "record/directory_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kestovan {

namespace {

std::string reason(int error) {
    return std::strerror(error);
}

class FileSink : public RecordSink {
  public:
    FileSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    ~FileSink() override {
        if (fd_ >= 0) ::close(fd_);
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void write(std::string_view bytes) override {
        // A file whose directory was removed still takes writes that no one will ever read.
        struct stat status {};
        if (fd_ >= 0 && ::fstat(fd_, &status) == 0 && status.st_nlink == 0)
            throw RecordError(name_ + ": the file was removed");
        while (!bytes.empty()) {
            ssize_t n = fd_ >= 0 ? ::write(fd_, bytes.data(), bytes.size()) : -1;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw RecordError(name_ + ": " + reason(fd_ >= 0 ? errno : EBADF));
            bytes.remove_prefix(static_cast<size_t>(n));
            size_ += static_cast<uint64_t>(n);
        }
    }
    uint64_t size() const override { return size_; }
    void cut_to(uint64_t length) override {
        auto at = static_cast<off_t>(length);
        if (fd_ < 0 || ::ftruncate(fd_, at) != 0 || ::lseek(fd_, at, SEEK_SET) != at)
            throw RecordError(name_ + ": " + reason(fd_ >= 0 ? errno : EBADF));
        size_ = length;
    }
    void close() override {
        int fd = fd_;
        fd_ = -1;
        // Some file systems report a failed write only here.
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
            throw RecordError(name_ + ": " + reason(errno));
    }

  private:
    int fd_;
    std::string name_;
    uint64_t size_ = 0;  // the file is created empty
};

}  // namespace

bool DirectoryStore::exists(const std::string& name) {
    std::error_code ignored;
    return std::filesystem::exists(directory_ / name, ignored);
}

std::unique_ptr<RecordSink> DirectoryStore::create(const std::string& name) {
    std::string path = (directory_ / name).string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw RecordError(name + ": " + reason(errno));
    return std::make_unique<FileSink>(fd, name);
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
    if (::access(directory.c_str(), W_OK | X_OK) != 0)
        return "cannot write in " + directory.string() + ": " + reason(errno);
    return std::nullopt;
}

}  // namespace kestovan
