/*
 * Asks the module for its digital input byte through a checked two-byte request and stores it, and
 * sends the stored output code as one frame.
 */
#include "converter/digital_io.h"

#include "link/command_set.h"
#include "link/link.h"

namespace kestovan {

void request_digital_inputs(Program& p) {
    request_two_bytes(p, command::digital_inputs, command::digital_inputs_data,
                      " Digital In token wrong ");
    read_reply_byte(p);
    p.digital_input_value = p.rx_byte;
}

void send_output_code(Program& p) {
    send_frame(p, command::digital_output, p.digital_output_code);
}

}  // namespace kestovan
