#pragma once
// The comment lines that open every record file: the program, the link and the converter
// settings, so that a file says by itself how its numbers were taken.

#include <string>
#include <string_view>

#include "program/program.h"

namespace kestovan {

// "# <name>: <value>" and a line end; the value quoted where it could hold a comma.
std::string header_line(std::string_view name, std::string_view value);
// The link a record was taken over.
struct LinkFacts {
    std::string port;    // "COM1:"
    std::string device;  // "/dev/ttyUSB0", or "" for none
    std::string baud;    // "9600"
    float module_version = 0;
};
// The facts of the program's link as it stands.
LinkFacts link_facts(const Program& p);

// What the file is, the program's version, the port, its device and baud rate and the module's
// version byte.
std::string link_header(std::string_view what, const LinkFacts& link);
// Channel, gain, polarity, word length, sample rate, averaging and the DAC enable.
std::string converter_header(const ProgramState& s);

}  // namespace kestovan
