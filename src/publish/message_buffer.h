#pragma once
// The messages that wait for the broker, oldest first, within a bound in bytes. When a new one
// does not fit, the oldest go, and the buffer counts what went (messages, readings, and the time
// span of their readings) until that episode is taken for a report.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "clock/clock.h"

namespace kestovan {

struct OutgoingMessage {
    std::uint64_t sequence = 0;  // the order in which the messages were made
    std::string topic;
    std::string payload;
    int qos = 1;
    bool retain = false;
    // Readings or scans: they wait for a broker that is away. Other messages are made afresh.
    bool data = false;
    std::uint64_t readings = 0;  // the lines of a data message
    // Handed to a connection that has since been lost: the connection resends it first.
    bool resent = false;
    CivilTime first, last;  // the times of its first and last reading

    std::uint64_t bytes() const { return topic.size() + payload.size(); }
};

// Readings dropped one after another, from the time of the first to that of the last.
struct DroppedReadings {
    std::uint64_t messages = 0;
    std::uint64_t readings = 0;
    CivilTime first, last;
};

class MessageBuffer {
  public:
    explicit MessageBuffer(std::uint64_t max_bytes) : max_bytes_(max_bytes) {}

    // At the back. While the buffer then holds more than its bound, the oldest messages are
    // dropped; the newest always stays, so a message larger than the bound still goes out.
    void push(OutgoingMessage message);
    // A message taken earlier and not sent after all, back in its place by sequence.
    void put_back(OutgoingMessage message);
    bool empty() const { return messages_.empty(); }
    // The oldest; the buffer must not be empty.
    OutgoingMessage take();

    std::uint64_t bytes() const { return bytes_; }
    std::uint64_t readings() const { return readings_; }
    std::uint64_t dropped_readings() const { return dropped_readings_; }
    // The drops since the last call, if any.
    std::optional<DroppedReadings> take_episode();

  private:
    std::uint64_t max_bytes_;
    std::deque<OutgoingMessage> messages_;
    std::uint64_t bytes_ = 0;
    std::uint64_t readings_ = 0;
    std::uint64_t dropped_readings_ = 0;
    std::optional<DroppedReadings> episode_;
};

}  // namespace kestovan
