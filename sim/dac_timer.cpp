#include "dac_timer.h"

#include <algorithm>

namespace kestovan::sim {

namespace {

constexpr double full_volts = 5.0;

// Bits 5-4 of a control word: how the counter takes its count.
enum Access : uint8_t { latch = 0, low_only = 1, high_only = 2, low_then_high = 3 };

Access access_of(uint8_t control_word) {
    return static_cast<Access>((control_word >> 4) & 3);
}

}  // namespace

void DacTimer::write(uint8_t byte) {
    if (selected_ == control_register) {
        write_control(byte);
    } else {
        write_count(counters_[selected_], byte);
    }
}

void DacTimer::write_control(uint8_t word) {
    int counter = word >> 6;
    // Counter 3 is the read-back command and a latch command leaves the mode as it was; the
    // outputs never read the timer back, so both are ignored.
    if (counter == 3 || access_of(word) == latch) return;
    counters_[counter].control_word = word;
    counters_[counter].high_byte_next = false;
}

void DacTimer::write_count(TimerCounter& counter, uint8_t byte) {
    switch (access_of(counter.control_word)) {
        case latch:  // never programmed: the counter takes no count
            break;
        case low_only:
            counter.count = byte;
            break;
        case high_only:
            counter.count = static_cast<uint16_t>(byte << 8);
            break;
        case low_then_high:
            if (counter.high_byte_next) {
                counter.count = static_cast<uint16_t>(counter.pending_low | (byte << 8));
            } else {
                counter.pending_low = byte;
            }
            counter.high_byte_next = !counter.high_byte_next;
            break;
    }
}

double DacTimer::dac_a_volts() const {
    double period = counters_[0].count;
    if (period == 0) return 0;
    // DAC A's one-shot holds its output low for its count, so a longer count is a lower level.
    return std::clamp(full_volts * (period - counters_[1].count) / period, 0.0, full_volts);
}

double DacTimer::dac_b_volts() const {
    double period = counters_[0].count;
    if (period == 0) return 0;
    return std::clamp(full_volts * counters_[2].count / period, 0.0, full_volts);
}

}  // namespace kestovan::sim
