#pragma once
// One conversion of the module's converter: the request, the count it returns and its volts.

#include "program/program.h"

namespace kestovan {

// 5 V / 2^24 rounded to seven digits; the rounded value is the one the readings use.
inline constexpr double VOLTS_PER_COUNT = 2.980232e-07;

// Command 129 and a cancellable wait for the token and the count. A key during the wait cancels
// the request (wait_aborted, the key in `key`) and nothing is read.
void request_conversion(Program& p);
// Two or three data bytes, low byte first, into reading_count.
void read_conversion_count(Program& p);
// reading_count into reading_volts for the word length and polarity.
void count_to_volts(ProgramState& s);
// reading_volts through "   ##.######", the line continued.
void print_volts(Program& p);

}  // namespace kestovan
