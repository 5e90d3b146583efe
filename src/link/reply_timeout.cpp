/*
 * Recomputes the module's reply timeout from the program's averaging, rate index and margin.
 */
#include "link/reply_timeout.h"

namespace kestovan {

void update_reply_timeout(ProgramState& s) {
    s.reply_timeout = s.averaging_factor / s.sample_rate + s.baud_index / 10.0f + 2.0f;
}

}  // namespace kestovan
