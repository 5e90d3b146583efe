#pragma once
// The two DAC outputs as a session sets them. The module keeps its outputs from one session to
// the next (a sign-on does not touch them), so a session knows an output's volts only once it has
// set it. The first time a session sets an output, the timer's period counter and that output's
// counter are programmed whole (control word, then count), as a module fresh from its power-up
// needs; later settings load the count alone, as the DAC screen does.

#include <optional>
#include <string>

#include "program/program.h"

namespace kestovan {

struct DacVolts {
    std::optional<float> a, b;  // nothing for an output this session has not set
};

class DacOutputs {
  public:
    // Volts 0-5 on the outputs given, the DAC enable bit turned on first (setting an output
    // means wanting it driven). The volts must have been checked.
    void set(Program& p, std::optional<double> a, std::optional<double> b);
    // The volts the outputs hold: the count loaded, not the number asked for.
    const DacVolts& volts() const { return volts_; }

  private:
    bool period_programmed_ = false;
    DacVolts volts_;
};

// What is wrong with `volts` for an output, or nothing for 0 to 5.
std::optional<std::string> dac_volts_refused(const char* output, double volts);

}  // namespace kestovan
