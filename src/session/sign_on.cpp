#include "session/sign_on.h"

#include <string>

#include "converter/control_register.h"
#include "converter/dac.h"
#include "link/cancel.h"
#include "link/command_set.h"
#include "link/link.h"
#include "link/port_fault.h"
#include "program/error_report.h"
#include "session/serial_check.h"

namespace kestovan {

namespace {
constexpr int attempt_limit = 50;  // reaching it gives up, so 49 attempts are made

enum class ReadBack { confirmed, mismatch };

void send_mode_register_block(Program& p) {
    send_frame(p, p.control_reg_high, p.control_reg_mid);
    send_frame(p, p.control_reg_low, p.control_reg_mid);
    send_frame(p, p.averaging_exponent, p.averaging_aux);
    send_frame(p, p.mode_option_byte,
               p.live_mode ? command::live_operation : command::scan_operation);
}

ReadBack read_back_mode_registers(Program& p) {
    p.expected_bytes = 3;
    p.mode_registers_ok = TRUE;
    await_reply(p, false);
    // The three high bits of the first byte are the operating mode, which the module owns.
    read_reply_byte(p);
    if ((p.rx_byte & 31) != (p.control_reg_high & 31)) p.mode_registers_ok = FALSE;
    read_reply_byte(p);
    if (p.rx_byte != p.control_reg_mid) p.mode_registers_ok = FALSE;
    read_reply_byte(p);
    if (p.rx_byte != p.control_reg_low) p.mode_registers_ok = FALSE;
    if (p.mode_registers_ok) return ReadBack::confirmed;
    p.console.beep();
    p.error_text = " Bad mode registers";
    return ReadBack::mismatch;
}

void finish_sign_on(Program& p) {
    p.sign_on_contact = FALSE;
    if (p.dac_init_pending) {
        dac_setup(p);
        p.dac_init_pending = FALSE;
    }
    p.port_recovery_armed = FALSE;
    if (p.sign_on_watch) p.sign_on_watch->signed_on();
}

void give_up_if_out_of_attempts(Program& p) {
    ++p.sign_on_attempts;
    if (p.sign_on_attempts < attempt_limit) return;
    // A port that still cannot be opened is the cause, not the module.
    if (!p.port_trouble.empty()) report_port_trouble(p);
    p.port_recovery_armed = FALSE;
    if (p.error_text.empty()) p.error_text = cant_sign_on_text;
    report_error(p);
}

// One attempt from the probe to the read-back. False: try again at 300 baud as the port is.
bool probe_and_change_rate(Program& p) {
    pause_for(p, 0.2f);
    send_byte(p, p.probe_byte);
    pause_for(p, 0.2f);
    drain_input(p);
    if (p.rx_byte != command::reset_answer) return false;
    p.sign_on_contact = TRUE;

    pause_for(p, 0.2f);
    p.rx_checksum = 0;
    p.console.clear_screen();
    send_byte(p, p.baud_request_code);
    pause_for(p, 0.1f);
    send_byte(p, p.baud_index);
    p.reply_timeout = 1.0f;
    p.expected_bytes = 1;
    await_reply(p, false);
    read_reply_byte(p);
    if (p.rx_byte != p.baud_index) {
        p.error_text = " Bad baud";
        return false;
    }
    return true;
}

// From the port at 300 baud to confirmed mode registers, over as many attempts as allowed.
void sign_on_from_restart_point(Program& p) {
    for (;;) {
        open_port_at_300(p);
        p.probe_byte = 0;
        p.console.clear_screen();
        p.console.print_at(10, 30, "Signing on ", Ending::line);
        show_port_trouble(p);
        do {
            give_up_if_out_of_attempts(p);
        } while (!probe_and_change_rate(p));

        open_port_at_selected_baud(p);
        pause_for(p, 0.1f);
        if (p.serial_check_requested) serial_check(p);
        p.probe_byte = 0;
        send_byte(p, p.probe_byte);  // ends the echo phase; nothing comes back
        encode_control_register(p);
        send_mode_register_block(p);
        if (read_back_mode_registers(p) == ReadBack::confirmed) return;
        // The module may now be at the new rate: contact is made anew from 300 baud.
    }
}
}  // namespace

void sign_on(Program& p) {
    if (p.sign_on_watch) {
        std::string device = p.port.device_of(p.port_name);
        bool known = p.baud_index >= 0 && p.baud_index < static_cast<int>(p.baud_names.size());
        p.sign_on_watch->signing_on(device.empty() ? p.port_name : device,
                                    known ? p.baud_names[p.baud_index] : "");
    }
    p.recalibration_due = TRUE;
    p.sign_on_attempts = 0;
    p.error_text.clear();
    p.port_recovery_armed = TRUE;
    sign_on_from_restart_point(p);
    finish_sign_on(p);
}

void reset_after_sign_on(Program& p) {
    if (p.sign_on_contact) {
        // Wherever the sign-on stood, a sign-on of its own brings the module to live operation
        // (probing from 300 baud, as its retries do), where the reset byte is a reset.
        p.live_mode = TRUE;
        sign_on(p);
    }
    p.port_recovery_armed = FALSE;
    master_reset(p);
}

void verify_mode_registers(Program& p) {
    if (read_back_mode_registers(p) == ReadBack::mismatch) sign_on_from_restart_point(p);
    finish_sign_on(p);
}

}  // namespace kestovan
