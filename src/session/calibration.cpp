#include "session/calibration.h"

#include <string_view>

#include "converter/channel.h"
#include "converter/control_register.h"
#include "converter/setting_changes.h"
#include "link/cancel.h"
#include "link/command_set.h"
#include "link/link.h"
#include "program/error_report.h"
#include "program/waiting.h"
#include "session/sign_on.h"

namespace kestovan {

namespace {
constexpr int zero_input = 7;
constexpr int full_scale_input = 6;
constexpr int status_row = 25;
constexpr int status_column = 27;  // where the calibrations name themselves
constexpr std::string_view cancelled_text = "Calibration cancelled";
// The screen drawn after a calibration would wipe "Calibration cancelled" at once: it stays at
// least this long, unless a key typed meanwhile asks for the next screen.
constexpr double cancelled_shown_seconds = 2;

// The filter's settling time after a calibration.
float settle_seconds(const Program& p) {
    return p.filter_delay * 2 + 0.5f;
}

// `text` on the status line, the rest of it blank, then the filter's settling time.
void settle_showing(Program& p, std::string_view text) {
    p.console.print_at(status_row, 1, blanks(70), Ending::stay);
    p.console.print_at(status_row, status_column, text, Ending::stay);
    pause_for(p, settle_seconds(p));
}

// The keys waiting when a calibration begins were typed before it: an Esc among them is no
// cancel, and is left for what the program does next.
size_t keys_before_calibration(Program& p) {
    p.console.pump();
    return p.console.keys_queued();
}

// One calibration on `channel` of the kind `key` names; false when an Esc typed behind the first
// `keys_before` characters of the key queue cancelled it.
bool calibrate_once(Program& p, size_t keys_before) {
    // A converter in standby would never finish the calibration.
    if (p.standby != 0) {
        toggle_standby(p);
        warm_start(p);
    }
    p.console.clear_status_line();
    p.cmd_data = static_cast<int16_t>(p.channel * 16 + p.dac_enable_bit);
    p.saved_reply_timeout = p.reply_timeout;
    p.reply_timeout = p.reply_timeout + p.filter_delay + 2;
    if (p.key == "O") {
        p.cmd_code = command::offset_calibration;
        p.console.print_at(status_row, status_column, "Offset Calibration", Ending::stay);
    }
    if (p.key == "F") {
        p.cmd_code = command::full_scale_calibration;
        p.console.print_at(status_row, status_column, "Full scale Calibration", Ending::stay);
    }
    send_command(p);
    p.expected_bytes = static_cast<int16_t>(p.bytes_per_reading + 1);
    // A calibration can take most of an hour (averaging 32768 at 10 Hz): Esc withdraws it the
    // way a key withdraws a conversion. The text shows while the module confirms.
    bool finished = await_reply_unless_esc(p, keys_before);
    if (finished) {
        // The module's calibration reading is not used; its bytes only enter the running checksum.
        for (int i = 0; i < p.bytes_per_reading + 1; ++i) read_reply_byte(p);
    } else {
        p.console.clear_status_line();
        p.console.print_at(status_row, status_column, cancelled_text, Ending::stay);
        cancel_request(p);
    }
    p.reply_timeout = p.saved_reply_timeout;
    return finished;
}

// One calibration of the kind `key` names on the reference input `input`; false when Esc
// cancelled it.
bool calibrate_input(Program& p, int input, const char* key, size_t keys_before) {
    p.channel = static_cast<int16_t>(input);
    p.key = key;
    return calibrate_once(p, keys_before);
}

// Offset and full scale at gain 1, then the offset again at any other gain; false as soon as one
// is cancelled, the rest not made.
bool reference_calibrations(Program& p, size_t keys_before) {
    if (p.gain != 1) {
        p.gain = 1;
        warm_start(p);
    }
    if (!calibrate_input(p, zero_input, "O", keys_before) ||
        !calibrate_input(p, full_scale_input, "F", keys_before))
        return false;
    // Full scale is only calibrated at gain 1; the offset is taken again at the working gain.
    if (p.saved_gain == p.gain) return true;
    p.gain = p.saved_gain;
    warm_start(p);
    return calibrate_input(p, zero_input, "O", keys_before);
}
}  // namespace

void warm_start(Program& p) {
    // The module takes any data byte with 132, so the frame carries whatever the last one did.
    p.cmd_code = command::warm_start;
    send_command(p);
    p.expected_bytes = 1;
    await_reply(p, false);
    encode_control_register(p);
    send_frame(p, p.control_reg_high, p.control_reg_mid);
    send_frame(p, p.control_reg_low, p.control_reg_mid);
    read_reply_byte(p);
    if (p.rx_byte != command::warm_start) {
        p.error_text = " wrong warm start token";
        report_error(p);
    }
    verify_mode_registers(p);
}

bool calibrate(Program& p) {
    bool finished = calibrate_once(p, keys_before_calibration(p));
    if (!finished) sleep_until_next_key(p, cancelled_shown_seconds);
    return finished;
}

bool system_calibration(Program& p) {
    size_t keys_before = keys_before_calibration(p);
    p.saved_gain = p.gain;
    p.saved_channel = p.channel;
    bool finished = reference_calibrations(p, keys_before);
    // A cancelled sequence still gives the converter back the operator's gain and channel.
    if (p.gain != p.saved_gain) {
        p.gain = p.saved_gain;
        warm_start(p);
    }
    p.channel = p.saved_channel;
    select_channel(p);
    settle_showing(p, finished ? "Filter delay" : cancelled_text);
    if (!finished) sleep_until_next_key(p, cancelled_shown_seconds - settle_seconds(p));
    p.recalibration_due = FALSE;
    return finished;
}

void filter_settle_wait(Program& p) {
    settle_showing(p, "Filter delay");
}

}  // namespace kestovan
