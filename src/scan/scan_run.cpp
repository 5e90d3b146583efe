#include "scan/scan_run.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/keys.h"
#include "link/cancel.h"
#include "link/link.h"
#include "program/scan_settings.h"
#include "program/unsaved_data.h"
#include "program/waiting.h"
#include "record/scan_record.h"
#include "scan/scan_data.h"
#include "scan/scan_exchange.h"
#include "scan/scan_limits.h"

namespace kestovan {

namespace {
// The receive buffer must hold one scan with this much to spare, and a scan is cut short once
// less than this is left.
constexpr int buffer_reserve = 100;
// Clock readings this close to a tick are that tick.
constexpr double tick_tolerance = 1e-6;
// The key a full receive buffer stands for: no key of the keyboard reads like it.
const std::string_view buffer_full = "XX";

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
    // Bytes that came during the quiet half are shown now.
    if (p.console.key_waiting() || p.port.waiting_count() != shown || after_quiet >= next_tick)
        return;
    idle(p, next_tick - after_quiet);
}

void send_stop(Program& p) {
    stop_scan(p);
    p.console.print_at(25, 10, "Scanning will stop. Press ESC to truncate scan.       ",
                       Ending::stay);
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
    cancel_scan(p);
    if (p.key == buffer_full) {
        p.console.print_at(20, 10, "Buffer full. Press space to continue", Ending::stay);
        p.key = wait_key(p);
    }
}

// The scans waiting in the receive buffer until the data pages, for the record files.
class ScansInBuffer : public UnsavedData {
  public:
    explicit ScansInBuffer(Program& p) : p_(p) {}
    void save(std::string_view ending) override { record_scan_data(p_, ending); }

  private:
    Program& p_;
};

// The progress screen follows the stream until it has ended after the stop, or is cut short.
// Returns how the run ended.
std::string follow_progress(Program& p) {
    draw_progress_header(p);
    for (;; wait_for_next_pass(p)) {
        // bytes_received lives in entry_value.
        p.entry_value = static_cast<float>(waiting_count(p));
        bool token_counted = !p.scan_running;
        if (p.scan_running) {
            p.scan_elapsed = static_cast<float>(timer_seconds(p) - p.scan_start_timer);
        } else {
            // The end scan token that follows the last scan is no data.
            p.entry_value -= 1;
        }
        p.scans_completed = p.entry_value / p.bytes_per_scan;
        draw_progress(p);

        if (!p.scan_running && whole(p.scans_completed)) {
            int32_t waiting = waiting_count(p);
            pause_for(p, p.reply_timeout);
            if (waiting_count(p) == waiting) return "stopped";
        }
        p.key = poll_key(p);
        if (waiting_count(p) > p.input_buffer_size - buffer_reserve) {
            p.key = buffer_full;
            if (token_counted) count_scans_without_token(p);
            cut_scan_short(p);
            return "cut short: receive buffer full";
        }
        if (p.key.empty()) continue;
        if (p.scan_running) send_stop(p);
        if (p.key == esc_key) {
            if (token_counted) count_scans_without_token(p);
            cut_scan_short(p);
            return "cut short by Esc";
        }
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
    // Esc during the calibration: back to the scan screen.
    if (!prepare_scan(p)) return;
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
    acknowledge_scan_start(p);
    note_scan_start(p);
    ScansInBuffer scans(p);
    with_unsaved_data(p, scans, [&] {
        std::string ending = follow_progress(p);
        // Written before the pages read a byte, so the files hold every whole scan however the
        // pages end.
        save_unsaved_data(p, ending);
    });
    show_scan_data(p);
}

}  // namespace kestovan
