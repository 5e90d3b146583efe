/*
 * Keeps record files in a map from name to File, and hands out a MemorySink for each file it
 * creates. Each sink holds only the store and the name, so every call looks the file up again.
 * Every create, write and close first checks the store's failure_. A write also draws on space_.
 * Both are read at each call, so fail_with or fill_after take effect even on a sink that is
 * already open. Cutting a file back or removing one returns its bytes to space_.
 */
#include "support/memory_store.h"

#include <algorithm>

namespace kestovan::testing {

class MemorySink : public RecordSink {
  public:
    MemorySink(MemoryStore& store, std::string name) : store_(store), name_(std::move(name)) {}
    void write(std::string_view bytes) override {
        check();
        std::string& content = file().content;
        if (!store_.space_) {
            content += bytes;
            return;
        }
        // Example: 10 bytes of space left and a 16-byte write keeps the first 10 bytes, leaves
        // space at 0, then throws.
        size_t fits = static_cast<size_t>(std::min<uint64_t>(bytes.size(), *store_.space_));
        content += bytes.substr(0, fits);
        *store_.space_ -= fits;
        if (fits < bytes.size()) throw RecordError(name_ + ": No space left on device");
    }
    uint64_t size() const override { return file().content.size(); }
    void cut_to(uint64_t length) override {
        std::string& content = file().content;
        // Only shrinking does anything. A length at or past the end leaves both the content and
        // the space as they are.
        if (length >= content.size()) return;
        if (store_.space_) *store_.space_ += content.size() - length;
        content.resize(static_cast<size_t>(length));
    }
    void close() override {
        check();
        file().closed = true;
    }

  private:
    void check() const {
        if (store_.failure_) throw RecordError(name_ + ": " + *store_.failure_);
    }
    // This looks up with std::map's operator[], so a file removed while its sink is open comes
    // back as an empty entry on the next call.
    MemoryStore::File& file() const { return store_.files_[name_]; }
    MemoryStore& store_;
    std::string name_;
};

std::unique_ptr<RecordSink> MemoryStore::create(const std::string& name) {
    if (failure_) throw RecordError(name + ": " + *failure_);
    // A name that is already taken is refused rather than truncated. The caller has to remove the
    // old file first.
    if (exists(name)) throw RecordError(name + ": File exists");
    // Makes the empty entry now, so exists() sees the file before its first write.
    files_[name];
    return std::make_unique<MemorySink>(*this, name);
}

void MemoryStore::remove(const std::string& name) {
    auto it = files_.find(name);
    if (it == files_.end()) return;
    if (space_) *space_ += it->second.content.size();
    files_.erase(it);
}

}  // namespace kestovan::testing
