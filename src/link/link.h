#pragma once
// The link primitives: every byte to and from the module passes through these. They work on the
// ProgramState fields named beside each, as the rest of the program expects.

#include <cstddef>
#include <cstdint>

#include "program/program.h"

namespace kestovan {

// Close the port, then open port_name at 300 baud (reads port_name, input_buffer_size).
void open_port_at_300(Program& p);
// Close the port, then open it at baud_names(baud_index); sets com_open_string and
// reply_timeout.
void open_port_at_selected_baud(Program& p);
// One byte, 0 to 255, nothing before or after it. A value outside 0 to 255 is a program fault:
// the error report names it and nothing is sent (these checks apply to the frames below too).
void send_byte(Program& p, int value);
// The master-reset byte 0 (also left in cmd_code).
void send_reset_byte(Program& p);
// The frame cmd_code, cmd_data, tx_checksum = (cmd_code + cmd_data) mod 256.
void send_command(Program& p);
// Sets cmd_code and cmd_data, then send_command.
void send_frame(Program& p, int code, int data);
// Takes one byte into rx_byte (0 when none waits) and adds it to rx_checksum.
void read_reply_byte(Program& p);
// read_reply_byte while bytes wait; rx_byte is untouched when none does.
void drain_input(Program& p);
// Waits timer_mark seconds; leaves the deadline (on the steady clock) in timer_mark.
void pause_seconds(Program& p);
// Sets timer_mark to `seconds`, then pause_seconds.
void pause_for(Program& p, float seconds);
// Waits until expected_bytes bytes wait, or reports the time-out. A cancellable wait shows the
// spinner and cancels the request on a key (wait_aborted, key).
void await_reply(Program& p, bool cancellable);
// Waits as await_reply without cancel, but returns false at once when Esc is typed: wait_aborted
// is set, the request is still under way and the caller withdraws it (cancel_request). Only an Esc
// behind the first `keys_before` characters of the key queue counts (Console::keys_queued() when
// the work began); the keys before it, and other keys, stay queued. True when the reply is
// waiting.
bool await_reply_unless_esc(Program& p, size_t keys_before);
// A request frame, then its token and one more byte awaited; a wrong token ends in the error
// report with `wrong_token_text`. The second byte is left waiting.
void request_two_bytes(Program& p, int code, int data, const char* wrong_token_text);
// Bytes waiting in the receive buffer.
int32_t waiting_count(Program& p);

}  // namespace kestovan
