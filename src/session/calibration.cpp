#include "session/calibration.h"

#include "converter/channel.h"
#include "converter/control_register.h"
#include "converter/setting_changes.h"
#include "link/command_set.h"
#include "link/link.h"
#include "program/error_report.h"
#include "session/sign_on.h"

namespace kestovan {

namespace {
constexpr int zero_input = 7;
constexpr int full_scale_input = 6;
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

void calibrate(Program& p) {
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
        p.console.print_at(25, 27, "Offset Calibration", Ending::stay);
    }
    if (p.key == "F") {
        p.cmd_code = command::full_scale_calibration;
        p.console.print_at(25, 27, "Full scale Calibration", Ending::stay);
    }
    send_command(p);
    p.expected_bytes = static_cast<int16_t>(p.bytes_per_reading + 1);
    await_reply(p, false);
    // The module's calibration reading is not used; its bytes only enter the running checksum.
    for (int i = 0; i < p.bytes_per_reading + 1; ++i) read_reply_byte(p);
    p.reply_timeout = p.saved_reply_timeout;
}

void system_calibration(Program& p) {
    p.saved_gain = p.gain;
    p.saved_channel = p.channel;
    if (p.gain != 1) {
        p.gain = 1;
        warm_start(p);
    }
    p.channel = zero_input;
    p.key = "O";
    calibrate(p);
    p.channel = full_scale_input;
    p.key = "F";
    calibrate(p);
    // Full scale is only calibrated at gain 1; the offset is taken again at the working gain.
    if (p.saved_gain != p.gain) {
        p.gain = p.saved_gain;
        warm_start(p);
        p.channel = zero_input;
        p.key = "O";
        calibrate(p);
    }
    p.channel = p.saved_channel;
    select_channel(p);
    filter_settle_wait(p);
    p.recalibration_due = FALSE;
}

void filter_settle_wait(Program& p) {
    p.console.print_at(25, 1, blanks(70), Ending::stay);
    p.console.print_at(25, 27, "Filter delay", Ending::stay);
    pause_for(p, p.filter_delay * 2 + 0.5f);
}

}  // namespace kestovan
