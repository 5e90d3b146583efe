#pragma once
// What the module's converter sees on its inputs, and the count it makes of it.

#include <array>
#include <cstdint>

namespace kestovan::sim {

// What an input channel 0-5 carries. By default its own steady level (moved by the control
// code); a wire makes it carry a DAC output instead, and a sine can ride on either.
struct InputWiring {
    enum class Source { own_level, dac_a, dac_b };
    Source source = Source::own_level;
    double sine_volts = 0;  // amplitude around the level; 0 for no sine
    double sine_hz = 0;
};
using Wiring = std::array<InputWiring, 6>;

// The converter's set-up for one reading, as the control register and channel byte give it.
struct ConversionSetup {
    int input = 0;         // multiplexer input 0-7: 6 is full scale, 7 is zero
    int control_code = 0;  // external control code 0-15 driven onto the signal source
    int gain = 1;          // 1 to 128
    bool word24 = true;    // 24-bit result, else 16-bit
    bool unipolar = false;
    int averaging = 1;  // conversions averaged into the reading
    double time = 0;    // when the reading is taken (the module's seconds), for a sine
    // The volts the DAC outputs drive onto their wires: 0 while the outputs are not enabled.
    double dac_a_volts = 0, dac_b_volts = 0;
};

class SignalSource {
  public:
    explicit SignalSource(uint64_t seed, const Wiring& wiring = {})
        : state_(seed), wiring_(wiring) {}

    // Volts on channel 0-5 with the given control code, before noise and gain.
    static double level(int channel, int control_code);
    // One averaged reading in counts: 0 to 2^16-1 or 2^24-1.
    uint32_t reading(const ConversionSetup& setup);

    const Wiring& wiring() const { return wiring_; }
    void set_wiring(const Wiring& wiring) { wiring_ = wiring; }

  private:
    // Volts on input channel 0-5 before noise and gain, as it is wired.
    double input_volts(const ConversionSetup& setup) const;
    double gaussian();
    uint64_t next();

    uint64_t state_;
    Wiring wiring_;
};

}  // namespace kestovan::sim
