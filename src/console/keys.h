#pragma once
// The texts of the keys the screens know by name, as the terminal hands them to the program.

#include <string_view>

namespace kestovan {

inline constexpr std::string_view enter_key = "\r";
inline constexpr std::string_view esc_key = "\x1b";
inline constexpr std::string_view backspace_key = "\b";

}  // namespace kestovan
