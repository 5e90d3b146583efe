#pragma once
// Reading a typed line as one number of a field's type.

#include <string_view>

namespace kestovan {

enum class NumberType { integer, single, double_precision };

struct ParsedNumber {
    enum class Status { ok, invalid, overflow };
    Status status = Status::invalid;
    double value = 0;  // an integer field's value is already rounded (halves to even)
};

// Blanks around the number are ignored and an empty line is 0. Accepted: an optional sign,
// digits, one decimal point and an exponent part ("E" or "D", either case). Anything else, or a
// second number on the line, is invalid; a number outside the type's range is an overflow.
ParsedNumber parse_number_line(std::string_view line, NumberType type);

}  // namespace kestovan
