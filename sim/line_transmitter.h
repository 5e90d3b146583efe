#pragma once
// The module's serial transmitter: bytes go out back to back, ten bits each at the line rate.

#include <cstdint>
#include <deque>

namespace kestovan::sim {

struct OutgoingByte {
    uint8_t value = 0;
    bool checksum_reply = false;  // the value is the running checksum, taken as it goes out
    int rate_after = 0;           // line rate to switch to once this byte has left; 0 keeps it
    bool garbled = false;         // goes out xor 0x55, counted in the checksum as it was meant
};

class LineTransmitter {
  public:
    static double byte_time(int baud) { return 10.0 / baud; }

    // Queues a byte at `now`; on an idle line it starts at once at `baud`.
    void queue(const OutgoingByte& byte, double now, int baud);
    bool idle() const { return queue_.empty(); }
    // When the byte on the line has left; +infinity when idle.
    double head_end() const;
    // Takes the byte on the line off the queue; start_next() must follow.
    OutgoingByte pop_head();
    // Puts the next queued byte on the line at `now`, at `baud`.
    void start_next(double now, int baud);
    // Forgets every byte not yet on the line at `now`; a byte whose bits have begun finishes.
    void drop_unstarted(double now);

  private:
    std::deque<OutgoingByte> queue_;
    double head_start_ = 0;
    double head_end_ = 0;
};

}  // namespace kestovan::sim
