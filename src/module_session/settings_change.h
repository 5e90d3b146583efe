#pragma once
// A change of the converter settings as a script asks for it: each value it names, checked, then
// sent the way the command menu sends it.

#include <optional>
#include <string>

#include "program/program.h"

namespace kestovan {

struct SettingsChange {
    std::optional<int> channel{};  // 0-7
    std::optional<int> gain{};     // 1, 2, 4 ... 128
    std::optional<bool> bipolar{};
    std::optional<int> word_bits{};  // 16 or 24
    std::optional<double> rate{};    // Hz, 10 to the converter's top step (1027.96)
    std::optional<int> averaging{};  // 1, 2, 4 ... 32768
    std::optional<bool> dac_enabled{};
};

// The first value the settings cannot take, named with what is allowed; nothing when every value
// can be sent.
std::optional<std::string> settings_change_refused(const ProgramState& s,
                                                   const SettingsChange& change);

// Sends what differs from the settings in force: one warm start for the gain, the word length,
// the polarity and the rate together, the averaging exponent, the channel byte (channel and DAC
// enable), and the system calibration where the menu has it follow (after a change of polarity or
// rate). The change must have been checked.
void change_settings(Program& p, const SettingsChange& change);

}  // namespace kestovan
