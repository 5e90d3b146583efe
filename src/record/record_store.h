#pragma once
// The file system as recording sees it: files created by name in the recording directory and
// written as plain bytes. It is the one place recording touches the operating system, so a test
// can put a disk that fills up behind it.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestovan {

// Every failure to create, write or close a record file; the text says why, in a few words.
class RecordError : public std::runtime_error {
  public:
    explicit RecordError(const std::string& what, int error_number = 0)
        : std::runtime_error(what), error_number_(error_number) {}
    // The system's error number, or 0: EPIPE says the reader of a pipe went away.
    int error_number() const { return error_number_; }

  private:
    int error_number_;
};

// One file being written. Bytes handed to write() are with the operating system when it returns.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    // Throws RecordError; the bytes that got through before the failure stay in the file.
    virtual void write(std::string_view bytes) = 0;
    // Writes what the output takes now, without waiting for it, and gives the number of bytes
    // taken: 0 while its reader is behind. Throws RecordError. An output that never holds back
    // (a file) takes them all.
    virtual size_t write_some(std::string_view bytes) {
        write(bytes);
        return bytes.size();
    }
    // A descriptor that polls writable when the output can take more after write_some took less
    // than it was given; -1 for an output that never holds back.
    virtual int writable_handle() const { return -1; }
    // Bytes in the file so far.
    virtual uint64_t size() const = 0;
    // Cuts the file back to its first `length` bytes; later writes follow them. Throws
    // RecordError.
    virtual void cut_to(uint64_t length) = 0;
    virtual void close() = 0;  // throws RecordError; once only
};

class RecordStore {
  public:
    virtual ~RecordStore() = default;
    virtual bool exists(const std::string& name) = 0;
    // A new, empty file; never replaces one. Throws RecordError.
    virtual std::unique_ptr<RecordSink> create(const std::string& name) = 0;
    // Takes away a file this store created. Never throws: a file that stays stays.
    virtual void remove(const std::string& name) = 0;
};

}  // namespace kestovan
