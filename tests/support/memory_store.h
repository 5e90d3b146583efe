#pragma once
// Record files kept in memory, with a disk that can fill up or vanish at any moment.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "record/record_store.h"

namespace kestovan::testing {

class MemoryStore : public RecordStore {
  public:
    struct File {
        std::string content;
        bool closed = false;
    };

    bool exists(const std::string& name) override { return files_.count(name) != 0; }
    std::unique_ptr<RecordSink> create(const std::string& name) override;
    void remove(const std::string& name) override;

    // From now on every create, write and close fails with `reason`. Cutting a file back and
    // removing one still work, as they do on a full disk.
    void fail_with(std::string reason) { failure_ = std::move(reason); }
    // The disk takes `bytes` more bytes, in all files together; a write that goes past them
    // keeps the part that fits and fails with "No space left on device". Cutting a file back
    // or removing one gives the space back.
    void fill_after(uint64_t bytes) { space_ = bytes; }
    const std::map<std::string, File>& files() const { return files_; }

  private:
    friend class MemorySink;
    std::map<std::string, File> files_;
    std::optional<std::string> failure_;
    std::optional<uint64_t> space_;
};

}  // namespace kestovan::testing
