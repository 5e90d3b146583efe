/*
 * Sends the channel byte and the averaging exponent as single frames and keeps the state that
 * depends on them in step: a channel change restarts the statistics, and an averaging change
 * refreshes the factor and the reply timeout.
 */
#include "converter/channel.h"

#include <cmath>

#include "converter/setting_changes.h"
#include "converter/statistics.h"
#include "link/command_set.h"
#include "link/link.h"
#include "link/reply_timeout.h"

namespace kestovan {

void select_channel(Program& p) {
    send_frame(p, command::select_channel, p.channel * 16 + p.dac_enable_bit);
    restart_statistics(p);
}

void send_averaging(Program& p) {
    // The factor is 2 raised to the exponent; for example, exponent 3 gives 8.
    p.averaging_factor = std::ldexp(1.0f, p.averaging_exponent);
    send_frame(p, command::averaging, p.averaging_exponent);
    update_reply_timeout(p);
    p.console.clear_status_line();
}

void toggle_dac_enable(Program& p) {
    swap_dac_enable_bit(p);
    select_channel(p);
}

}  // namespace kestovan
