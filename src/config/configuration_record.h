#pragma once
// The text of KESTOVAN.CFG: 28 values in a fixed order over five lines, comma-separated, each
// line ended by CR LF. Only the order counts when reading, so the record is written and read
// through one list of its fields.

#include <string>
#include <string_view>

#include "program/program_state.h"

namespace kestovan {

// The five lines of the record with the fields' current values.
std::string format_configuration(const ProgramState& s);

// Reads the record's values in order into their fields; a UTF-8 byte order mark before them is
// passed over. Commas and line ends (CR LF or LF) both separate values, blanks around a value
// are ignored, and the port name stands between double quotes. Integers are plain decimal
// digits within -32768..32767; the other numbers are read strictly as numbers of their field's
// precision. Stops at the first value that cannot be read (or is missing because the text
// ends), keeping the values read before it, and returns false. Whatever follows the last value
// is not looked at.
bool read_configuration(std::string_view text, ProgramState& s);

// The values that replace those of a file that cannot be read; the record's other fields keep
// what they hold.
void apply_configuration_fallbacks(ProgramState& s);

// What every load ends with: word length, filter delay and the control register rebuilt from the
// settings, which replaces the register values of the file.
void derive_configuration_values(ProgramState& s);

}  // namespace kestovan
