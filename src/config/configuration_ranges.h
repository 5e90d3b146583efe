#pragma once
// What the record's values may be once loaded: the same ranges the menus and entries keep them
// in. A file edited by hand, or damaged, must not bring in a value that no key could set, since
// such values reach the module as bytes, the menus as text and the waits as times.

#include <cstddef>
#include <string>
#include <vector>

#include "program/program_state.h"

namespace kestovan {

// The longest port name the serial menu's row has room for: its value starts at column 46.
inline constexpr std::size_t longest_port_name = 80 - 46 + 1;

// A value of the record that was out of range: the state's field name ("channel_codes 3" for an
// element of a table) and the value it has now, as text.
struct ReplacedValue {
    std::string name;
    std::string now;
};

// Brings every field of the record into its range; gives the values it had to change, in the
// record's order.
// A sample rate out of range becomes the nearest rate the entry allows; any other value out of
// range becomes the one a fresh start uses (its fallback value, or else its start value), since
// a value no key could set says nothing about what the operator wanted. The averaging factor
// always follows the exponent. The control-register values are not looked at: every load
// builds them again from the settings.
std::vector<ReplacedValue> bring_configuration_into_range(ProgramState& s);

}  // namespace kestovan
