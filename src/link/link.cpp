#include "link/link.h"

#include <algorithm>
#include <array>

#include "console/keys.h"
#include "console/number_format.h"
#include "link/cancel.h"
#include "link/port_fault.h"
#include "link/reply_timeout.h"
#include "program/error_report.h"
#include "program/waiting.h"

namespace kestovan {

namespace {
constexpr int start_baud = 300;
// Clock readings that differ by less than this are the same moment to the spinner.
constexpr double spin_tolerance = 1e-6;

// The cancellable wait's sign of life at column 1 of the cursor's row: it turns at most once per
// clock tick, however often arriving bytes wake the wait.
struct Spinner {
    double next_turn;

    void turn_if_due(Program& p) {
        double now = p.clock.now();
        if (now < next_turn - spin_tolerance) return;
        next_turn = now + clock_tick_seconds;
        p.spinner_char = p.spinner_char == "*" ? " " : "*";
        p.console.print_text(p.spinner_char, Ending::stay);
        p.console.move_cursor(1);
    }
    double seconds_to_next_turn(double now) const {
        return std::max(next_turn - now, spin_tolerance);
    }
};

// A byte outside 0 to 255 has no place on the wire: it is a fault of the program, not of the port,
// so it ends in the report whatever runs, a sign-on included, before any of its frame goes out.
void require_byte(Program& p, int value) {
    if (value >= 0 && value <= 255) return;
    p.error_text = " Program fault: byte value " + std::to_string(value) + " outside 0 to 255";
    report_error(p);
}

std::string buffer_size_text(const Program& p) {
    std::string text = plain_number(int32_t{p.input_buffer_size});
    return text.substr(0, text.size() - 1);
}
}  // namespace

void open_port_at_300(Program& p) {
    on_port_failure(p, [&] {
        p.port.open(p.port_name, start_baud, p.input_buffer_size);
        port_usable_again(p);
    });
}

void open_port_at_selected_baud(Program& p) {
    const std::string& rate = p.baud_names[p.baud_index];
    p.com_open_string = p.port_name + rate + ",N,8,1,BIN,RS,CS,DS,CD,RB" + buffer_size_text(p);
    on_port_failure(p, [&] {
        p.port.open(p.port_name, std::stoi(rate), p.input_buffer_size);
        port_usable_again(p);
    });
    update_reply_timeout(p);
}

void send_byte(Program& p, int value) {
    require_byte(p, value);
    on_port_failure(p, [&] { p.port.write_byte(static_cast<uint8_t>(value)); });
}

void send_reset_byte(Program& p) {
    p.cmd_code = 0;
    send_byte(p, p.cmd_code);
}

void send_command(Program& p) {
    require_byte(p, p.cmd_code);
    require_byte(p, p.cmd_data);
    p.tx_checksum = static_cast<int16_t>(((p.cmd_data + p.cmd_code) % 256 + 256) % 256);
    const std::array<uint8_t, 3> frame{static_cast<uint8_t>(p.cmd_code),
                                       static_cast<uint8_t>(p.cmd_data),
                                       static_cast<uint8_t>(p.tx_checksum)};
    on_port_failure(p, [&] { p.port.write_bytes(frame); });
}

void send_frame(Program& p, int code, int data) {
    // Checked before the 16-bit fields take them, which would wrap 65536 + 5 into 5.
    require_byte(p, code);
    require_byte(p, data);
    p.cmd_code = static_cast<int16_t>(code);
    p.cmd_data = static_cast<int16_t>(data);
    send_command(p);
}

void request_two_bytes(Program& p, int code, int data, const char* wrong_token_text) {
    send_frame(p, code, data);
    p.expected_bytes = 2;
    await_reply(p, false);
    read_reply_byte(p);
    if (p.rx_byte != code) {
        p.error_text = wrong_token_text;
        report_error(p);
    }
}

int32_t waiting_count(Program& p) {
    on_port_failure(p, [&] { p.port.check(); });
    return p.port.waiting_count();
}

void read_reply_byte(Program& p) {
    int b = p.port.take_byte();
    p.rx_byte = static_cast<int16_t>(b < 0 ? 0 : b);
    p.rx_byte_received = b < 0 ? FALSE : TRUE;
    p.rx_checksum = static_cast<int16_t>((p.rx_byte + p.rx_checksum) % 256);
}

void drain_input(Program& p) {
    while (waiting_count(p) > 0) read_reply_byte(p);
}

void pause_seconds(Program& p) {
    double deadline = p.clock.now() + p.timer_mark;
    p.timer_mark = static_cast<float>(deadline);
    idle_until(p, deadline);
}

void pause_for(Program& p, float seconds) {
    p.timer_mark = seconds;
    pause_seconds(p);
}

namespace {
// Which keys end a wait for a reply: none, any key (the live readout's conversion, with its
// spinner) or Esc alone (a calibration, whose other keys wait in the queue for later).
enum class KeysThatEnd { none, any, esc };

// True when a key of `ending` has been typed; any key is left in `key`, upper-cased. An Esc
// counts only behind the first `keys_before` characters of the queue.
bool wait_ended_by_key(Program& p, KeysThatEnd ending, bool first_pass, size_t keys_before) {
    switch (ending) {
        case KeysThatEnd::none:
            return false;
        case KeysThatEnd::any:
            // After the first pass the keys were gathered by the wait that just ended. The first
            // looks at the keyboard alone: a reply to the request just sent cannot be in yet, and
            // the wait that follows takes it in.
            if (first_pass) p.console.pump();
            p.key = upper(p.console.take_key(true));
            return !p.key.empty();
        case KeysThatEnd::esc:
            if (first_pass) p.console.pump();
            return p.console.take_typed(esc_key, keys_before);
    }
    return false;
}

// Waits until expected_bytes bytes wait: false then. True when a key of `ending` came first, the
// request still under way. A passed deadline ends in the time-out report. An Esc counts only
// behind the first `keys_before` characters of the queue.
bool wait_for_reply(Program& p, KeysThatEnd ending, size_t keys_before = 0) {
    p.spinner_enabled = ending == KeysThatEnd::any ? TRUE : FALSE;
    p.wait_aborted = FALSE;
    double deadline = p.clock.now() + p.reply_timeout;
    p.timer_mark = static_cast<float>(deadline);
    Spinner spinner{p.clock.now()};
    for (bool first_pass = true;; first_pass = false) {
        if (p.spinner_enabled) spinner.turn_if_due(p);
        if (wait_ended_by_key(p, ending, first_pass, keys_before)) return true;
        double now = p.clock.now();
        int32_t waiting = waiting_count(p);
        // A port that cannot be reopened brings no reply: say so now rather than time out.
        if (!p.port_trouble.empty()) report_port_trouble(p);
        if (waiting >= p.expected_bytes || now >= deadline) break;
        double slice = deadline - now;
        if (p.spinner_enabled) slice = std::min(slice, spinner.seconds_to_next_turn(now));
        idle(p, slice, p.expected_bytes);
    }
    if (waiting_count(p) >= p.expected_bytes) return false;

    p.console.clear_screen();
    p.console.print_text("only ", Ending::stay);
    p.console.print_number(waiting_count(p), Ending::stay);
    p.console.print_text(" out of ", Ending::stay);
    p.console.print_number(int32_t{p.expected_bytes}, Ending::stay);
    p.console.print_text(" chars received", Ending::line);
    // The UART's interrupt register is only reachable by raw port I/O, which a user program
    // has no business doing; the serial driver keeps its own interrupts armed.
    p.uart_register_port = p.port_name == "COM1:" ? 1017 : 761;
    p.error_text = " Serial port time-out";
    report_error(p);
}
}  // namespace

void await_reply(Program& p, bool cancellable) {
    if (!wait_for_reply(p, cancellable ? KeysThatEnd::any : KeysThatEnd::none)) return;
    cancel_request(p);
    p.wait_aborted = TRUE;
}

bool await_reply_unless_esc(Program& p, size_t keys_before) {
    if (!wait_for_reply(p, KeysThatEnd::esc, keys_before)) return true;
    p.wait_aborted = TRUE;
    return false;
}

}  // namespace kestovan
