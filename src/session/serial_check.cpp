/*
 * Runs a loopback test that sends a cycling byte, waits up to a second for its echo and counts
 * mismatches on screen until a key is pressed.
 */
#include "session/serial_check.h"

#include "link/link.h"
#include "program/waiting.h"

namespace kestovan {

void serial_check(Program& p) {
    Console& c = p.console;
    p.probe_byte = 1;
    p.check_bytes_sent = 1;
    p.check_errors = 0;
    c.clear_screen();
    c.print_at(10, 20, "BYTES SENT              ERRORS", Ending::line);
    c.print_at(12, 46, "0", Ending::line);
    c.print_at(25, 20, "Press any key to continue", Ending::stay);
    do {
        send_byte(p, p.probe_byte);
        // This one-second timeout is left in reply_timeout after the test ends.
        p.reply_timeout = 1.0f;
        p.expected_bytes = 1;
        await_reply(p, false);
        read_reply_byte(p);
        c.move_cursor(12, 20);
        // The count shown includes the byte just sent, since check_bytes_sent starts at 1.
        c.print_masked("##########               ", p.check_bytes_sent, Ending::stay);
        if (p.probe_byte != p.rx_byte) {
            c.beep();
            ++p.check_errors;
            c.print_number(p.check_errors, Ending::line);
        }
        ++p.check_bytes_sent;
        // Test bytes run 1 to 254: 0 would end the echo phase and 255 is never sent.
        p.probe_byte = static_cast<int16_t>((p.probe_byte + 1) % 255);
        if (p.probe_byte == 0) p.probe_byte = 1;
    } while (poll_key(p).empty());
}

}  // namespace kestovan
