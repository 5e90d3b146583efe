/*
 * Reads a list of command-line words in order into a SimulationSetup. Plain fault switches set a
 * bool member of Faults through a table of member pointers, and --bad-scan-framing sets a
 * framing-byte index. The switches with a value take it either after "=" in the same word or from
 * the next word. Numbers are read by from_chars and must use the whole text and be finite, while
 * wire and signal values go to helpers that write into the wiring array and return a message when
 * they fail. The first error stops the reading and is returned, and the switches before it stay
 * applied.
 */
#include "simulation_switches.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace kestovan::sim {

namespace {

constexpr int wired_channels = 6;  // inputs 6 and 7 are the converter's references
constexpr double largest_amplitude = 5.0;
constexpr double highest_frequency = 10000.0;

// Each entry pairs a switch word with the bool member of Faults it sets, so one loop serves every
// plain fault switch.
const std::pair<std::string_view, bool Faults::*> fault_switches[] = {
    {"--silent", &Faults::silent},
    {"--wrong-rate-echo", &Faults::wrong_rate_echo},
    {"--wrong-read-back", &Faults::wrong_read_back},
    {"--wrong-token", &Faults::wrong_token},
    {"--wrong-echo", &Faults::wrong_echo},
    {"--bad-checksum", &Faults::bad_checksum},
    {"--no-end-scan-token", &Faults::no_end_scan_token},
};

// Accepts only text that from_chars reads entirely as a finite double: "0.5" gives 0.5, while
// "0.5x", "" or "inf" give nothing.
std::optional<double> number(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Whole-text integer in the range 0 to 5: "3" gives 3, while "6", "-1" or "3a" give nothing.
std::optional<int> channel_number(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value >= wired_channels)
        return std::nullopt;
    return value;
}

// "A=CH" or "B=CH".
std::optional<std::string> take_wire(std::string_view value, Wiring& wiring) {
    // The same message is returned on every failure, so the user always sees the full expected
    // form.
    std::string why = "--wire " + std::string(value) + ": give A=CH or B=CH, CH a channel 0-5";
    // Needs at least a letter, an '=' and one more character, so "A=" and "A2" fail here.
    if (value.size() < 3 || value[1] != '=') return why;
    InputWiring::Source source;
    if (value[0] == 'A' || value[0] == 'a') {
        source = InputWiring::Source::dac_a;
    } else if (value[0] == 'B' || value[0] == 'b') {
        source = InputWiring::Source::dac_b;
    } else {
        return why;
    }
    std::optional<int> channel = channel_number(value.substr(2));
    if (!channel) return why;
    // Only the source changes, so a sine set earlier by --signal on the same channel stays.
    wiring[*channel].source = source;
    return std::nullopt;
}

// "CH=sine:VOLTS:HZ".
std::optional<std::string> take_signal(std::string_view value, Wiring& wiring) {
    std::string why = "--signal " + std::string(value) +
                      ": give CH=sine:VOLTS:HZ, CH a channel 0-5, VOLTS above 0 up to 5, HZ "
                      "above 0 up to 10000";
    size_t equals = value.find('=');
    if (equals == std::string_view::npos) return why;
    // For "3=sine:0.5:2" the channel text is "3", the wave "sine:0.5:2", then volts "0.5" and hz
    // "2".
    std::optional<int> channel = channel_number(value.substr(0, equals));
    std::string_view wave = value.substr(equals + 1);
    constexpr std::string_view sine = "sine:";
    if (!channel || !wave.starts_with(sine)) return why;
    wave.remove_prefix(sine.size());
    size_t colon = wave.find(':');
    if (colon == std::string_view::npos) return why;
    std::optional<double> volts = number(wave.substr(0, colon));
    std::optional<double> hz = number(wave.substr(colon + 1));
    // Zero is excluded and the top is included: volts in (0, 5], hz in (0, 10000].
    if (!volts || !hz || *volts <= 0 || *volts > largest_amplitude || *hz <= 0 ||
        *hz > highest_frequency)
        return why;
    // A later --signal for the same channel replaces the earlier amplitude and frequency.
    wiring[*channel].sine_volts = *volts;
    wiring[*channel].sine_hz = *hz;
    return std::nullopt;
}

}  // namespace

const char simulation_switches_help[] =
    "  --silent            answer nothing at all\n"
    "  --wrong-rate-echo   echo another rate index than the one requested\n"
    "  --wrong-read-back   read the mode registers back with the middle byte changed\n"
    "  --wrong-token       start replies to requests with a wrong token\n"
    "  --wrong-echo        answer every test byte of the echo phase with 0\n"
    "  --bad-checksum      send a checksum reply one more than the sum\n"
    "  --no-end-scan-token end a stopped scan without its token 138\n"
    "  --bad-scan-framing  send the end marker of the first scan of a run changed\n"
    "  --garble-reading N  send the low byte of the Nth reading (conversion replies and\n"
    "                      scan readings, from 1) changed on the line\n"
    "  --pull-cable-after SECONDS\n"
    "                      after SECONDS of serving, pass nothing more either way\n"
    "  --wire A=CH         input channel CH (0-5) reads the volts DAC output A drives, with\n"
    "                      the usual noise, while the DAC outputs are enabled (0 V when not);\n"
    "                      --wire B=CH the same for DAC output B\n"
    "  --signal CH=sine:VOLTS:HZ\n"
    "                      input channel CH carries a sine of amplitude VOLTS and frequency HZ\n"
    "                      around its usual level\n";

std::optional<std::string> apply_simulation_switches(const std::vector<std::string>& args,
                                                     SimulationSetup& setup) {
    // An index loop, because a switch with a separate value also uses up the next word.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        bool known = false;
        for (const auto& [name, fault] : fault_switches) {
            if (arg != name) continue;
            setup.faults.*fault = true;
            known = true;
        }
        if (known) continue;
        if (arg == "--bad-scan-framing") {
            setup.faults.bad_framing_byte = 2;  // the 15 after the first scan
            continue;
        }
        // "--wire VALUE" or "--wire=VALUE", and the same for the other switches with a value.
        std::string_view name = arg.substr(0, arg.find('='));
        if (name != "--wire" && name != "--signal" && name != "--garble-reading" &&
            name != "--pull-cable-after")
            return "unknown option " + std::string(arg);
        std::string_view value;
        // A shorter name means the word held "=": "--wire=A=2" gives value "A=2", and "--wire="
        // gives an empty value that fails later.
        if (name.size() < arg.size()) {
            value = arg.substr(name.size() + 1);
        } else if (i + 1 < args.size()) {
            // Advancing i here keeps the value word from being read as a switch of its own.
            value = args[++i];
        } else {
            return std::string(name) + " needs a value";
        }
        if (name == "--garble-reading" || name == "--pull-cable-after") {
            // Both need a non-negative number; the reading index is truncated, so "2.7" garbles
            // reading 2 and 0 garbles none, since readings are counted from 1.
            std::optional<double> n = number(value);
            if (!n || *n < 0)
                return std::string(name) + " " + std::string(value) + ": give a number";
            if (name == "--garble-reading")
                setup.faults.garbled_reading = static_cast<int>(*n);
            else
                setup.faults.cable_pulled_at = *n;
            continue;
        }
        // Only --wire and --signal can reach this point.
        std::optional<std::string> why =
            name == "--wire" ? take_wire(value, setup.wiring) : take_signal(value, setup.wiring);
        if (why) return why;
    }
    return std::nullopt;
}

}  // namespace kestovan::sim
