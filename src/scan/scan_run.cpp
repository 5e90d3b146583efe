#include "scan/scan_run.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "console/console.h"
#include "converter/calibration.h"
#include "link/cancel.h"
#include "link/command_set.h"
#include "link/link.h"
#include "link/sign_on.h"
#include "program/error_report.h"
#include "program/waiting.h"
#include "record/scan_record.h"
#include "scan/scan_data.h"
#include "scan/scan_limits.h"

namespace kestovan {

namespace {
constexpr int single_channel_scan = 0;
constexpr int self_calibration_scan = 2;

constexpr int framing_bytes = 2;  // 240 before and 15 after a Normal or Self-Calibration scan
// The receive buffer must hold one scan with this much to spare, and a scan is cut short once
// less than this is left.
constexpr int buffer_reserve = 100;
constexpr float setup_pause = 0.2f;
constexpr float stop_pause = 0.4f;
constexpr float cancel_pause = 0.2f;
constexpr float seconds_per_day = 86400;
const std::string_view esc = "\x1b";
// Clock readings this close to a tick are that tick.
constexpr double tick_tolerance = 1e-6;
// The key a full receive buffer stands for: no key of the keyboard reads like it.
const std::string_view buffer_full = "XX";

void send_setup_block(Program& p) {
    const auto& codes = p.channel_codes;
    send_frame(p, p.interval_code_low, p.interval_code_mid);
    send_frame(p, p.interval_code_high, codes[0]);
    send_frame(p, codes[1], codes[2]);
    send_frame(p, codes[3], codes[4]);
    send_frame(p, codes[5], 0);
}

void draw_progress_header(Program& p) {
    Console& c = p.console;
    c.clear_screen();
    c.print_at(25, 10, "Press any key to end scan or Esc to quit immediately.", Ending::line);
    c.print_at(8, 10, "Scanning started at              " + p.scan_start_time, Ending::line);
    c.move_cursor(10, 10);
    c.print_masked("Scanning interval, seconds #########.####", p.scan_interval, Ending::line);
    c.move_cursor(12, 10);
    c.print_masked("Bytes expected per scan       ######", p.bytes_per_scan, Ending::line);
}

void draw_progress(Program& p) {
    Console& c = p.console;
    c.move_cursor(14, 10);
    c.print_masked("Elapsed time, seconds       ########", p.scan_elapsed, Ending::line);
    c.move_cursor(16, 10);
    c.print_masked("Scans expected             #########",
                   std::floor(p.scan_elapsed / p.scan_interval) + 1, Ending::line);
    c.move_cursor(18, 10);
    c.print_masked("Scans completed            #########.##", p.scans_completed, Ending::line);
}

bool whole(float value) {
    return value == std::floor(value);
}

// Between passes the loop sleeps until a byte arrives, a key is pressed or the next clock tick
// is due, so the screen follows the stream within one tick without keeping the processor busy.
// For the first half tick after a pass only a key ends the sleep: a stream of bytes then costs
// at most two passes a tick, not one a byte.
void wait_for_next_pass(Program& p) {
    double now = p.clock.now();
    double next_tick = (std::floor(now / clock_tick_seconds) + 1) * clock_tick_seconds;
    // A pass that woke on a tick may read the clock a hair before it: that tick is over.
    if (next_tick - now < tick_tolerance) next_tick += clock_tick_seconds;
    double quiet_until = std::min(now + clock_tick_seconds / 2, next_tick);
    int32_t shown = p.port.waiting_count();
    sleep_until_key(p, quiet_until - now);
    double after_quiet = p.clock.now();
    // Bytes that came during the quiet half are shown now. A time of day below the last
    // reading means midnight passed: the pass is due.
    if (p.console.key_waiting() || p.port.waiting_count() != shown || after_quiet < now ||
        after_quiet >= next_tick)
        return;
    idle(p, next_tick - after_quiet);
}

// The stop frame carries the start frame's data byte: cmd_data is left alone.
void send_stop(Program& p) {
    p.cmd_code = command::scan_stop;
    send_command(p);
    pause_for(p, stop_pause);
    p.console.print_at(25, 10, "Scanning will stop. Press ESC to truncate scan.       ",
                       Ending::stay);
    p.scan_running = FALSE;
}

// Once the stop frame is out, the bytes waiting are counted less the end scan token. When they
// make up a whole number of scans by themselves, the token has not come (it can only follow a
// whole scan): the last scan is complete and is shown with the others, and the missing token is
// reported for what it is. Holds for Esc and for a buffer that fills while stopping.
void count_scans_without_token(Program& p) {
    float scans = (p.entry_value + 1) / p.bytes_per_scan;
    if (whole(scans)) p.scans_completed = scans;
}

// Esc or a full buffer: the module stops at once and the scans received so far are shown.
void cut_scan_short(Program& p) {
    p.cmd_data = command::cancel;
    send_byte(p, command::cancel);
    pause_for(p, cancel_pause);
    if (p.key == buffer_full) {
        p.console.print_at(20, 10, "Buffer full. Press space to continue", Ending::stay);
        p.key = wait_key(p);
    }
}
}  // namespace

void start_scan(Program& p) {
    if (p.scan_points_total == 0) return;
    p.console.clear_screen();
    p.live_mode = FALSE;
    master_reset(p);
    p.ask_scan_interval = FALSE;
    check_scan_interval(p);
    p.baud_request_code = command::baud_request;
    sign_on(p);
    send_setup_block(p);
    pause_for(p, setup_pause);

    p.bytes_per_scan =
        static_cast<float>(p.bytes_per_reading * p.scan_points_total + framing_bytes);
    if (p.scan_type != self_calibration_scan && p.recalibration_due) system_calibration(p);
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

    if (p.bytes_per_scan + buffer_reserve > p.input_buffer_size) {
        p.console.clear_screen();
        p.console.print_at(12, 17, "Input buffer too small, press any key to continue",
                           Ending::line);
        p.key = wait_key(p);
        return;
    }
    run_scan(p);
}

void run_scan(Program& p) {
    // cmd_code holds the start code; the frame repeats the data byte of the frame before it.
    int start_code = p.cmd_code;
    send_command(p);
    p.expected_bytes = 1;
    await_reply(p, false);
    p.scan_start_timer = seconds_since_midnight(p);
    note_scan_start(p);
    p.scan_start_time = time_text(p);
    p.scan_date = date_text(p);
    p.midnight_offset = 0;
    read_reply_byte(p);
    if (p.rx_byte != start_code) {
        p.error_text = "Scan start failure";
        report_error(p);
    }
    p.scan_running = TRUE;
    draw_progress_header(p);

    for (;; wait_for_next_pass(p)) {
        std::string today = date_text(p);
        if (today != p.scan_date) {
            p.midnight_offset += seconds_per_day;
            p.scan_date = today;
        }
        // bytes_received lives in entry_value.
        p.entry_value = static_cast<float>(waiting_count(p));
        bool token_counted = !p.scan_running;
        if (p.scan_running) {
            p.scan_elapsed = seconds_since_midnight(p) + p.midnight_offset - p.scan_start_timer;
        } else {
            // The end scan token that follows the last scan is no data.
            p.entry_value -= 1;
        }
        p.scans_completed = p.entry_value / p.bytes_per_scan;
        draw_progress(p);

        if (!p.scan_running && whole(p.scans_completed)) {
            int32_t waiting = waiting_count(p);
            pause_for(p, p.reply_timeout);
            if (waiting_count(p) == waiting) break;
        }
        p.key = poll_key(p);
        if (waiting_count(p) > p.input_buffer_size - buffer_reserve) {
            p.key = buffer_full;
            if (token_counted) count_scans_without_token(p);
            cut_scan_short(p);
            break;
        }
        if (p.key.empty()) continue;
        if (p.scan_running) send_stop(p);
        if (p.key == esc) {
            if (token_counted) count_scans_without_token(p);
            cut_scan_short(p);
            break;
        }
    }
    show_scan_data(p);
}

}  // namespace kestovan
