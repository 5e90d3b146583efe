// The simulated module wired to itself: an input that reads a DAC output, an input that carries a
// sine, and the switches that set them up.

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simulation_switches.h"
#include "t417_model_host.h"

namespace kestovan::sim {
namespace {

constexpr uint8_t enabled = 0x08;  // bit 3 of a channel select: the DAC outputs driven

// Signed on at 9600 baud, 24-bit bipolar, averaging 1, filter code 19 (about 1 ms a conversion).
struct Host : ModelHost {
    using ModelHost::ModelHost;

    void sign_on() {
        request_rate(0);
        send({0});
        frame(0x00, 0x80);
        frame(19, 0x80);
        frame(0, 0);
        frame(0, 1);
        EXPECT_EQ(wait_values(0.5), (Bytes{0x00, 0x80, 19}));
    }
    // Programs the period and a count into output A (counter 1) or B (counter 2), each access
    // carrying `select` (channel and enable bit) as the program's timer accesses do.
    void load_output(int counter, uint16_t count, uint8_t select) {
        for (int c : {0, counter}) {
            uint16_t n = c == 0 ? 10000 : count;
            frame(1, select | 0x87);
            frame(7, c * 64 + 48 + (c == 0 ? 4 : 2));
            frame(1, select | 0x84 | c);
            frame(7, n & 0xFF);
            frame(7, n >> 8);
        }
    }
    // One conversion of the channel the last select named, in volts.
    double convert() {
        frame(129, 0);
        Bytes reply = wait_values(0.1);
        EXPECT_EQ(reply.size(), 4u);
        if (reply.size() != 4) return NAN;
        uint32_t count = reply[1] | reply[2] << 8 | reply[3] << 16;
        return count * 2.980232e-07 * 2 - 5;
    }
};

Wiring wired(int channel, InputWiring wiring) {
    Wiring w;
    w[channel] = wiring;
    return w;
}

TEST(T417Wiring, AWiredInputReadsItsOutputOnlyWhileTheOutputsAreEnabled) {
    struct Row {
        InputWiring::Source source;
        int counter;
        uint16_t count;
        double volts;  // what the output drives
    };
    const Row rows[] = {
        {InputWiring::Source::dac_a, 1, 5000, 2.5},  // A runs inverted: 5 V less count / 2000
        {InputWiring::Source::dac_a, 1, 1, 4.9995},
        {InputWiring::Source::dac_b, 2, 7530, 3.765},
        {InputWiring::Source::dac_b, 2, 1, 0.0005},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "counter " << row.counter << " count " << row.count);
        Host h(T417Module(7, wired(2, {.source = row.source})));
        h.sign_on();
        h.load_output(row.counter, row.count, 0x20 | enabled);
        h.frame(1, 0x20 | enabled);
        EXPECT_NEAR(h.convert(), row.volts, 3e-5);
        // The same wire with the outputs not driven, and an input with no wire beside it.
        h.frame(1, 0x20);
        EXPECT_NEAR(h.convert(), 0.0, 3e-5);
        h.frame(1, 0x30 | enabled);
        EXPECT_NEAR(h.convert(), SignalSource::level(3, 0), 3e-5);
    }
}

TEST(T417Wiring, AWiredInputFollowsEachNewCountAndKeepsItsNoise) {
    Host h(T417Module(7, wired(4, {.source = InputWiring::Source::dac_a})));
    h.sign_on();
    for (uint16_t count : {10000, 7500, 2000}) {
        h.load_output(1, count, 0x40 | enabled);
        h.frame(1, 0x40 | enabled);
        double expected = (10000 - count) / 2000.0;
        std::vector<double> volts;
        for (int i = 0; i < 20; ++i) volts.push_back(h.convert());
        double mean = 0;
        for (double v : volts) mean += v / volts.size();
        EXPECT_NEAR(mean, expected, 5e-6);
        // The usual noise of a few microvolts, not a fixed count.
        EXPECT_GT(*std::max_element(volts.begin(), volts.end()) -
                      *std::min_element(volts.begin(), volts.end()),
                  1e-6);
    }
}

TEST(T417Wiring, ASineRidesOnTheInputAtItsAmplitudeAndFrequency) {
    // 0.5 V at 2 Hz on channel 1 (0.25 V): sampled every 50 ms over a second, ten to a period.
    Host h(T417Module(7, wired(1, {.sine_volts = 0.5, .sine_hz = 2})));
    h.sign_on();
    h.frame(1, 0x10);
    double low = 10, high = -10;
    std::vector<std::pair<double, double>> samples;  // time, volts
    for (int i = 0; i < 20; ++i) {
        double t = h.t;
        double v = h.convert();
        samples.push_back({t, v});
        low = std::min(low, v);
        high = std::max(high, v);
        h.wait(0.05 - 0.0001);
    }
    EXPECT_NEAR(high, 0.25 + 0.5, 0.05);
    EXPECT_NEAR(low, 0.25 - 0.5, 0.05);
    // Each reading on the sine of the module's time, within the reply's few milliseconds.
    for (auto [t, v] : samples) {
        double lo = 1e9, hi = -1e9;
        for (double dt = 0; dt <= 0.006; dt += 0.0005) {
            double s = 0.25 + 0.5 * std::sin(2 * std::numbers::pi * 2 * (t + dt));
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        EXPECT_GE(v, lo - 1e-4);
        EXPECT_LE(v, hi + 1e-4);
    }
}

TEST(SimulationSwitches, TakeFaultsWiresAndSines) {
    SimulationSetup setup;
    ASSERT_EQ(apply_simulation_switches(
                  {"--silent", "--wire", "A=2", "--wire=b=5", "--signal", "3=sine:0.5:2",
                   "--signal=2=sine:1e-3:1000", "--bad-scan-framing"},
                  setup),
              std::nullopt);
    EXPECT_TRUE(setup.faults.silent);
    EXPECT_FALSE(setup.faults.wrong_token);
    EXPECT_EQ(setup.faults.bad_framing_byte, 2);
    EXPECT_EQ(setup.wiring[2].source, InputWiring::Source::dac_a);
    EXPECT_EQ(setup.wiring[5].source, InputWiring::Source::dac_b);
    EXPECT_EQ(setup.wiring[3].source, InputWiring::Source::own_level);
    EXPECT_DOUBLE_EQ(setup.wiring[3].sine_volts, 0.5);
    EXPECT_DOUBLE_EQ(setup.wiring[3].sine_hz, 2);
    // A wired input may carry a sine too.
    EXPECT_DOUBLE_EQ(setup.wiring[2].sine_volts, 1e-3);
    EXPECT_DOUBLE_EQ(setup.wiring[2].sine_hz, 1000);
}

TEST(SimulationSwitches, RefuseWhatTheyCannotTakeNamingIt) {
    const std::vector<std::vector<std::string>> refused = {
        {"--wire", "C=2"},
        {"--wire", "A=6"},
        {"--wire", "A="},
        {"--wire", "A2"},
        {"--wire"},
        {"--signal", "2=sine:0.5"},
        {"--signal", "2=square:1:1"},
        {"--signal", "7=sine:1:1"},
        {"--signal", "2=sine:0:1"},
        {"--signal", "2=sine:6:1"},
        {"--signal", "2=sine:1:-1"},
        {"--signal", "2=sine:1:1x"},
        {"--signal", "2=sine:nan:1"},
        {"--loud"},
    };
    for (const std::vector<std::string>& args : refused) {
        SCOPED_TRACE(args.back());
        SimulationSetup setup;
        std::optional<std::string> why = apply_simulation_switches(args, setup);
        ASSERT_TRUE(why.has_value());
        EXPECT_NE(why->find(args.size() > 1 ? args[1] : args[0]), std::string::npos) << *why;
        for (const InputWiring& input : setup.wiring) {
            EXPECT_EQ(input.source, InputWiring::Source::own_level);
            EXPECT_EQ(input.sine_volts, 0);
        }
    }
}

}  // namespace
}  // namespace kestovan::sim
