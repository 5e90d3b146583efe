#pragma once
// Record files kept in memory, with a disk that can fill up or vanish at any moment.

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

    // From now on every create, write and close fails with `reason`.
    void fail_with(std::string reason) { failure_ = std::move(reason); }
    const std::map<std::string, File>& files() const { return files_; }

  private:
    friend class MemorySink;
    std::map<std::string, File> files_;
    std::optional<std::string> failure_;
};

}  // namespace kestovan::testing
