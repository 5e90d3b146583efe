#pragma once
// How long the module may take to answer: the converter's averaging at its sample rate, plus the
// line's time at the selected rate, plus a margin.

#include "program/program_state.h"

namespace kestovan {

// reply_timeout = averaging_factor / sample_rate + baud_index / 10 + 2 seconds.
void update_reply_timeout(ProgramState& s);

}  // namespace kestovan
