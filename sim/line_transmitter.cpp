/*
 * Keeps the outgoing bytes with the head on the line: queue() starts a byte only on an idle line,
 * and the caller pops the head at head_end() and calls start_next().
 */
#include "line_transmitter.h"

#include <limits>

namespace kestovan::sim {

void LineTransmitter::queue(const OutgoingByte& byte, double now, int baud) {
    queue_.push_back(byte);
    if (queue_.size() == 1) start_next(now, baud);
}

double LineTransmitter::head_end() const {
    return queue_.empty() ? std::numeric_limits<double>::infinity() : head_end_;
}

OutgoingByte LineTransmitter::pop_head() {
    OutgoingByte byte = queue_.front();
    queue_.pop_front();
    return byte;
}

void LineTransmitter::start_next(double now, int baud) {
    if (queue_.empty()) return;
    head_start_ = now;
    head_end_ = now + byte_time(baud);
}

void LineTransmitter::drop_unstarted(double now) {
    if (queue_.empty()) return;
    // A head that started exactly at now has sent no bits, so it is dropped too.
    if (head_start_ < now) {
        // The byte finishes, but a rate change it announced belonged to the dropped exchange.
        queue_.resize(1);
        queue_.front().rate_after = 0;
    } else {
        queue_.clear();
    }
}

}  // namespace kestovan::sim
