/*
 * Keeps outgoing messages in a queue with running totals of bytes and readings. Past the byte
 * limit, push drops the oldest messages and gathers them into one drop episode until take_episode
 * claims it. put_back returns a message to its place by sequence.
 */
#include "publish/message_buffer.h"

#include <algorithm>
#include <utility>

namespace kestovan {

void MessageBuffer::push(OutgoingMessage message) {
    bytes_ += message.bytes();
    readings_ += message.readings;
    messages_.push_back(std::move(message));
    // The size test keeps the newest message even when it alone exceeds max_bytes_.
    while (bytes_ > max_bytes_ && messages_.size() > 1) {
        OutgoingMessage oldest = take();
        dropped_readings_ += oldest.readings;
        if (!episode_) episode_ = DroppedReadings{0, 0, oldest.first, oldest.last};
        ++episode_->messages;
        episode_->readings += oldest.readings;
        episode_->last = oldest.last;
    }
}

void MessageBuffer::put_back(OutgoingMessage message) {
    bytes_ += message.bytes();
    readings_ += message.readings;
    // Inserts before the first message with a later sequence, so a message with an equal sequence
    // goes after the ones already queued.
    auto place = std::find_if(messages_.begin(), messages_.end(), [&](const OutgoingMessage& m) {
        return m.sequence > message.sequence;
    });
    messages_.insert(place, std::move(message));
}

OutgoingMessage MessageBuffer::take() {
    OutgoingMessage oldest = std::move(messages_.front());
    messages_.pop_front();
    bytes_ -= oldest.bytes();
    readings_ -= oldest.readings;
    return oldest;
}

std::optional<DroppedReadings> MessageBuffer::take_episode() {
    return std::exchange(episode_, std::nullopt);
}

}  // namespace kestovan
