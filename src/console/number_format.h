#pragma once
// The two ways the program writes numbers: the plain rendering (sign position, digits, trailing
// blank) and the masked rendering through a "###,###.##" style field.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestovan {

// Plain rendering as printed: sign position (blank or "-"), the number, one trailing blank.
std::string plain_number(int32_t value);
std::string plain_number(float value);   // at most 7 significant digits, "E" exponent form
std::string plain_number(double value);  // at most 16 significant digits, "D" exponent form

// The same rendering joined into text: no sign position for positive values, no trailing blank.
std::string number_text(int32_t value);
std::string number_text(float value);
std::string number_text(double value);

// One value through a mask holding one numeric field; the characters around the field are
// copied as they stand. A value too wide for the field is written in full behind "%".
std::string masked_number(std::string_view mask, float value);
std::string masked_number(std::string_view mask, double value);

// Upper-case hexadecimal without leading zeros: "0", "7", "FF".
std::string hex_text(int value);

}  // namespace kestovan
