#include "signal_source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kestovan::sim {

namespace {

constexpr double full_volts = 5.0;
// Each channel's steady level: a small sensor signal, mid-range levels and one negative level
// that a unipolar range shows as 0 V.
constexpr std::array<double, 6> channel_volts = {0.0125, 0.25, 1.0, 2.5, 3.75, -1.5};
// Each control code step moves the level by this much.
constexpr double control_step_volts = 0.05;
// Input noise of one conversion; averaging n conversions divides it by the root of n.
constexpr double noise_volts = 4e-6;

constexpr int full_scale_input = 6;
constexpr int zero_input = 7;

}  // namespace

double SignalSource::level(int channel, int control_code) {
    return channel_volts.at(channel) + control_step_volts * control_code;
}

double SignalSource::input_volts(const ConversionSetup& setup) const {
    const InputWiring& wire = wiring_.at(setup.input);
    double volts = level(setup.input, setup.control_code);
    // A wired input carries the output alone: the control codes drive nothing onto the wire.
    if (wire.source == InputWiring::Source::dac_a) volts = setup.dac_a_volts;
    if (wire.source == InputWiring::Source::dac_b) volts = setup.dac_b_volts;
    if (wire.sine_volts != 0)
        volts += wire.sine_volts * std::sin(2.0 * std::numbers::pi * wire.sine_hz * setup.time);
    return volts;
}

uint32_t SignalSource::reading(const ConversionSetup& setup) {
    int bits = setup.word24 ? 24 : 16;
    double steps = std::ldexp(1.0, bits);
    double top = steps - 1;
    // The reference inputs are exact: they are what the calibrations are made against.
    if (setup.input == full_scale_input) return static_cast<uint32_t>(top);
    double volts = 0;
    if (setup.input != zero_input) {
        double noise = noise_volts * gaussian() / std::sqrt(std::max(setup.averaging, 1));
        volts = (input_volts(setup) + noise) * setup.gain;
    }
    // Unipolar spans 0 to 5 V, bipolar -5 to +5 V, each over the whole word.
    double fraction = setup.unipolar ? volts / full_volts : (volts + full_volts) / (2 * full_volts);
    return static_cast<uint32_t>(std::clamp(std::floor(fraction * steps), 0.0, top));
}

// SplitMix64: small, fast and the same on every platform, so readings repeat from a seed.
uint64_t SignalSource::next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double SignalSource::gaussian() {
    // Box-Muller on two uniforms in (0, 1].
    double u1 = (static_cast<double>(next() >> 11) + 1.0) * 0x1.0p-53;
    double u2 = static_cast<double>(next() >> 11) * 0x1.0p-53;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

}  // namespace kestovan::sim
