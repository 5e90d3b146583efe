#pragma once
// The module's 8254-type interval timer behind the two analogue outputs: counter 0 sets the
// output period, counters 1 and 2 are the one-shots of DAC A and DAC B.

#include <array>
#include <cstdint>

namespace kestovan::sim {

struct TimerCounter {
    uint8_t control_word = 0;     // last control word that addressed this counter
    uint16_t count = 0;           // last complete count loaded
    bool high_byte_next = false;  // a low byte is in and its high byte is awaited
    uint8_t pending_low = 0;
};

class DacTimer {
  public:
    static constexpr int control_register = 3;

    // Addresses counter 0-2 or the control-word register (3) for the bytes that follow.
    void select(int reg) { selected_ = reg & 3; }
    // One byte to the addressed register: a control word, or a byte of a count in the order
    // the counter's control word announced.
    void write(uint8_t byte);

    int selected() const { return selected_; }
    const TimerCounter& counter(int index) const { return counters_.at(index); }
    // The outputs in volts (0-5) as the one-shot counts divide the period; 0 before a period.
    double dac_a_volts() const;
    double dac_b_volts() const;

  private:
    void write_control(uint8_t word);
    static void write_count(TimerCounter& counter, uint8_t byte);

    int selected_ = 0;
    std::array<TimerCounter, 3> counters_{};
};

}  // namespace kestovan::sim
