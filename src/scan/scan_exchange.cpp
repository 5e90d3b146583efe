#include "scan/scan_exchange.h"

#include "link/command_set.h"
#include "link/link.h"
#include "program/error_report.h"
#include "program/scan_settings.h"
#include "program/waiting.h"
#include "session/calibration.h"
#include "session/sign_on.h"

namespace kestovan {

namespace {
constexpr int framing_bytes = 2;  // 240 before and 15 after a Normal or Self-Calibration scan
constexpr float setup_pause = 0.2f;
constexpr float stop_pause = 0.4f;
constexpr float cancel_pause = 0.2f;

void send_setup_block(Program& p) {
    const auto& codes = p.channel_codes;
    send_frame(p, p.interval_code_low, p.interval_code_mid);
    send_frame(p, p.interval_code_high, codes[0]);
    send_frame(p, codes[1], codes[2]);
    send_frame(p, codes[3], codes[4]);
    send_frame(p, codes[5], 0);
}
}  // namespace

bool prepare_scan(Program& p) {
    p.baud_request_code = command::baud_request;
    sign_on(p);
    send_setup_block(p);
    pause_for(p, setup_pause);

    p.bytes_per_scan =
        static_cast<float>(p.bytes_per_reading * p.scan_points_total + framing_bytes);
    if (p.scan_type != self_calibration_scan && p.recalibration_due && !system_calibration(p))
        return false;
    p.cmd_code = command::scan_normal;
    if (p.scan_type == self_calibration_scan) {
        p.bytes_per_scan += static_cast<float>(2 * p.bytes_per_reading);
        p.cmd_code = command::scan_self_calibration;
    }
    if (p.scan_type == single_channel_scan) {
        p.bytes_per_scan = p.bytes_per_reading;
        // The channel select carries the control code in its low four bits.
        send_frame(p, command::select_channel, p.single_channel_code);
        filter_settle_wait(p);
        p.cmd_code = command::scan_single_channel;
    }
    return true;
}

void acknowledge_scan_start(Program& p) {
    // cmd_code holds the start code; the frame repeats the data byte of the frame before it.
    int start_code = p.cmd_code;
    send_command(p);
    p.expected_bytes = 1;
    await_reply(p, false);
    p.scan_start_timer = timer_seconds(p);
    p.scan_start_time = time_text(p);
    read_reply_byte(p);
    if (p.rx_byte != start_code) {
        p.error_text = "Scan start failure";
        report_error(p);
    }
    p.scan_running = TRUE;
}

// The stop frame carries the start frame's data byte: cmd_data is left alone.
void stop_scan(Program& p) {
    p.cmd_code = command::scan_stop;
    send_command(p);
    pause_for(p, stop_pause);
    p.scan_running = FALSE;
}

void cancel_scan(Program& p) {
    p.cmd_data = command::cancel;
    send_byte(p, command::cancel);
    pause_for(p, cancel_pause);
}

void take_end_scan_token(Program& p) {
    // Less than a scan is left: the token alone, or a scan cut off, or nothing at all.
    int32_t left = waiting_count(p);
    if (left > 1) p.error_text = "Last scan was incomplete";
    if (left == 1) read_reply_byte(p);
    if (left == 0 || (left == 1 && p.rx_byte != command::end_scan_token))
        p.error_text = "No end scan token";
    if (left != 1 || p.rx_byte != command::end_scan_token) report_error(p);
}

}  // namespace kestovan
