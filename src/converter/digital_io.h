#pragma once
// The module's eight digital inputs and its digital output.

#include "program/program.h"

namespace kestovan {

// Command 128: the input byte into digital_input_value.
void request_digital_inputs(Program& p);
// Command 2 with digital_output_code.
void send_output_code(Program& p);

}  // namespace kestovan
