#pragma once
// The actions behind the command keys that ask the operator or the module for a value. Each
// uses the status line (row 25) for its prompt or result.

#include "program/program.h"

namespace kestovan {

void enter_channel(Program& p);        // "C": a channel 0-7, then select_channel
void enter_output_code(Program& p);    // "U": a code 0-255 to the digital output
void read_digital_inputs(Program& p);  // "D": the input byte into digital_input_value
void enter_sample_rate(Program& p);    // "R": a rate 10-1027 Hz, quantised
void adjust_averaging(Program& p);     // "A": "+" and "-" until Enter, then send_averaging

}  // namespace kestovan
