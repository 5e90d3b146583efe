#include "support/memory_store.h"

namespace kestovan::testing {

class MemorySink : public RecordSink {
  public:
    MemorySink(MemoryStore& store, std::string name) : store_(store), name_(std::move(name)) {}
    void write(std::string_view bytes) override {
        check();
        store_.files_[name_].content += bytes;
    }
    void close() override {
        check();
        store_.files_[name_].closed = true;
    }

  private:
    void check() const {
        if (store_.failure_) throw RecordError(name_ + ": " + *store_.failure_);
    }
    MemoryStore& store_;
    std::string name_;
};

std::unique_ptr<RecordSink> MemoryStore::create(const std::string& name) {
    if (failure_) throw RecordError(name + ": " + *failure_);
    if (exists(name)) throw RecordError(name + ": File exists");
    files_[name];
    return std::make_unique<MemorySink>(*this, name);
}

}  // namespace kestovan::testing
