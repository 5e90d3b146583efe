/*
 * Requests one conversion, reads the token and the two or three count bytes, and turns the count
 * into volts for the current word length and polarity.
 */
#include "converter/conversion.h"

#include "link/command_set.h"
#include "link/link.h"
#include "program/error_report.h"

namespace kestovan {

void request_conversion(Program& p) {
    send_frame(p, command::conversion, 0);
    // The reply is the token plus the reading's data bytes.
    p.expected_bytes = static_cast<int16_t>(p.bytes_per_reading + 1);
    await_reply(p, true);
    // A cancelled wait leaves the reply unread and reading_count unchanged.
    if (p.wait_aborted) return;
    read_reply_byte(p);
    if (p.rx_byte != command::conversion) {
        p.error_text = " Get conv token failure";
        report_error(p);
    }
    read_conversion_count(p);
}

void read_conversion_count(Program& p) {
    read_reply_byte(p);
    double low = p.rx_byte;
    read_reply_byte(p);
    double middle = p.rx_byte;
    double high = 0;
    if (p.word_length_code != p.WORD16_CODE) {
        read_reply_byte(p);
        high = p.rx_byte;
    }
    // For example, bytes 1, 2 and 3 (low, middle, high) give 1 + 2 * 256 + 3 * 65536 = 197121.
    p.reading_count = middle * 256 + low + high * 65536;
}

void count_to_volts(ProgramState& s) {
    // Every step is kept in single precision: the readings shown depend on that rounding.
    s.reading_volts = static_cast<float>(s.reading_count * VOLTS_PER_COUNT);
    // A 16-bit count is scaled by 256 to the 24-bit range that VOLTS_PER_COUNT assumes.
    if (s.word_length_code == s.WORD16_CODE) s.reading_volts = s.reading_volts * 256.0f;
    // Bipolar readings map 0 to -5 V and the middle of the range to about 0 V.
    if (s.polarity_code == s.BIPOLAR_CODE) s.reading_volts = s.reading_volts * 2.0f - 5.0f;
}

void print_volts(Program& p) {
    p.console.print_masked("   ##.######", p.reading_volts, Ending::stay);
}

}  // namespace kestovan
