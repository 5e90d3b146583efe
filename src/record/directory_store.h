#pragma once
// Record files in a directory of the machine's file system.

#include <filesystem>
#include <optional>
#include <string>

#include "record/record_store.h"

namespace kestovan {

class DirectoryStore : public RecordStore {
  public:
    explicit DirectoryStore(std::filesystem::path directory) : directory_(std::move(directory)) {}
    bool exists(const std::string& name) override;
    std::unique_ptr<RecordSink> create(const std::string& name) override;
    void remove(const std::string& name) override;

  private:
    std::filesystem::path directory_;
};

// Makes `directory` (and its parents) if needed and checks that files can be created in it.
// Nothing when it is ready, else the reason in one line.
std::optional<std::string> prepare_record_directory(const std::filesystem::path& directory);

}  // namespace kestovan
