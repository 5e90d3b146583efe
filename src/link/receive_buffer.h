#pragma once
// The port's receive buffer: a fixed number of bytes; what arrives while it is full is lost, and
// counted.

#include <cstdint>
#include <deque>

namespace kestovan {

class ReceiveBuffer {
  public:
    void reset(int capacity) {
        bytes_.clear();
        capacity_ = capacity > 0 ? capacity : 0;
        lost_ = 0;
    }
    void clear() { bytes_.clear(); }
    // False when the byte was dropped because the buffer is full.
    bool push(uint8_t byte) {
        if (static_cast<int>(bytes_.size()) >= capacity_) {
            ++lost_;
            return false;
        }
        bytes_.push_back(byte);
        return true;
    }
    int32_t size() const { return static_cast<int32_t>(bytes_.size()); }
    int capacity() const { return capacity_; }
    // Bytes dropped because the buffer was full, since the last reset().
    int64_t lost() const { return lost_; }
    // The oldest byte, or -1 when empty.
    int take() {
        if (bytes_.empty()) return -1;
        int b = bytes_.front();
        bytes_.pop_front();
        return b;
    }
    // The byte `index` places behind the oldest, or -1 past the last; nothing is taken.
    int peek(int32_t index) const {
        if (index < 0 || index >= size()) return -1;
        return bytes_[static_cast<size_t>(index)];
    }

  private:
    std::deque<uint8_t> bytes_;
    int capacity_ = 0;
    int64_t lost_ = 0;
};

}  // namespace kestovan
