#pragma once
// How a simulated module is set up by switches: the faults a test switches on (a silent module, a
// wrong token ...) and what its inputs carry (a DAC output wired back, a sine). t417sim takes them
// on its command line; the simulated module inside a program takes the same words.

#include <optional>
#include <string>
#include <vector>

#include "signal_source.h"
#include "t417_faults.h"

namespace kestovan::sim {

struct SimulationSetup {
    Faults faults;
    Wiring wiring;
};

// One line per switch, for a usage text.
extern const char simulation_switches_help[];

// Takes `args` in order into `setup`: fault switches such as "--silent", "--wire A=2" (or
// "--wire=A=2") and "--signal 3=sine:0.5:2". A usage error names the word and what it takes;
// `setup` then holds the switches before it.
std::optional<std::string> apply_simulation_switches(const std::vector<std::string>& args,
                                                     SimulationSetup& setup);

}  // namespace kestovan::sim
