#pragma once
// What the module's converter sees on its inputs, and the count it makes of it.

#include <cstdint>

namespace kestovan::sim {

// The converter's set-up for one reading, as the control register and channel byte give it.
struct ConversionSetup {
    int input = 0;         // multiplexer input 0-7: 6 is full scale, 7 is zero
    int control_code = 0;  // external control code 0-15 driven onto the signal source
    int gain = 1;          // 1 to 128
    bool word24 = true;    // 24-bit result, else 16-bit
    bool unipolar = false;
    int averaging = 1;  // conversions averaged into the reading
};

class SignalSource {
  public:
    explicit SignalSource(uint64_t seed) : state_(seed) {}

    // Volts on channel 0-5 with the given control code, before noise and gain.
    static double level(int channel, int control_code);
    // One averaged reading in counts: 0 to 2^16-1 or 2^24-1.
    uint32_t reading(const ConversionSetup& setup);

  private:
    double gaussian();
    uint64_t next();

    uint64_t state_;
};

}  // namespace kestovan::sim
