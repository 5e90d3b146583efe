/*
 * Brings the module into live operation: sign-on, then a version request whose echoed token
 * confirms the link, then channel selection.
 */
#include "session/live_start.h"

#include "converter/channel.h"
#include "converter/setting_changes.h"
#include "link/command_set.h"
#include "link/link.h"
#include "program/error_report.h"
#include "session/sign_on.h"

namespace kestovan {

void start_live_operation(Program& p) {
    p.live_mode = TRUE;
    // The sign-on programs the converter out of standby.
    if (p.standby == 1) toggle_standby(p);
    sign_on(p);
    send_frame(p, command::version, 0);
    // The module answers with two bytes: the echoed version command, then the version byte.
    p.expected_bytes = 2;
    await_reply(p, false);
    read_reply_byte(p);
    if (p.rx_byte != command::version) {
        p.error_text = "version command failure";
        report_error(p);
    }
    read_reply_byte(p);
    p.device_version = p.rx_byte;
    select_channel(p);
}

}  // namespace kestovan
