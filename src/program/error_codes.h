#pragma once
// The module's error codes: the bytes it sends in place of an answer when something went wrong,
// and their names, which the error report puts beside the last byte received.

#include <string_view>

namespace kestovan {

// The name of a module error code, or "" when the byte is none.
std::string_view error_code_text(int code);

}  // namespace kestovan
