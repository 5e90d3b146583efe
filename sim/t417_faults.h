#pragma once
// Faults a test can switch on in the simulated module, one misbehaviour each.

#include <limits>

namespace kestovan::sim {

struct Faults {
    bool silent = false;                  // answers nothing at all
    bool wrong_rate_echo = false;         // echoes the next rate index and keeps to 300 baud
    bool wrong_read_back = false;         // the mode-register read-back has its middle byte xor 1
    bool mode_bits_in_read_back = false;  // the read-back's high byte reports operating mode 7
    bool wrong_token = false;             // replies to requests start with their code plus one
    bool wrong_cancel_echo = false;       // the cancel byte 133 is answered with 134
    bool wrong_reset_answer = false;      // the reset byte 0 is answered with 4, not 3
    bool wrong_echo = false;              // the echo phase answers every test byte with 0
    int corrupt_next_bytes = 0;           // the next N outgoing bytes are xor 0x55 on the line
    bool bad_checksum = false;            // the checksum reply is one more than the running sum
    bool no_end_scan_token = false;       // a stopped scan ends without its token 138
    int bad_framing_byte = 0;  // the Nth framing byte of a scan run (240s and 15s counted from 1)
                               // goes out xor 0x55
    // The Nth reading sent (conversion replies and scan readings, counted from 1) has its low
    // byte xor 0x55 on the line; the module's checksum counts the byte it meant to send.
    int garbled_reading = 0;
    // From this time of the module's clock on, nothing passes the line either way, while the
    // port stays open: a pulled cable.
    double cable_pulled_at = std::numeric_limits<double>::infinity();
};

}  // namespace kestovan::sim
