#pragma once
// The values the command line takes, read from their text: plain decimal numbers, whole numbers
// and lengths of time. Each gives nothing for text that is not wholly such a value.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestovan {

// A finite decimal number such as "12", "-0.5" or "1e3"; no hexadecimal, "inf" or "nan".
std::optional<double> parse_decimal(std::string_view text);

// Decimal digits with an optional leading "-", within the range of the type.
std::optional<std::int64_t> parse_whole_number(std::string_view text);

// A length of time in seconds: a number of seconds, or a number followed by s, m, h or d
// ("90", "1.5m", "2h", "1d"). Only lengths above zero count.
std::optional<double> parse_duration_seconds(std::string_view text);

// A size in bytes: whole bytes, or a whole number followed by K, M or G (1024, 1024^2, 1024^3
// bytes): "65536", "64K", "64M", "1G".
std::optional<std::uint64_t> parse_byte_size(std::string_view text);

}  // namespace kestovan
