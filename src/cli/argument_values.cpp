/*
 * Turns command-line text into numbers. Every reader runs std::from_chars over the whole text and
 * gives nothing for empty text, a conversion error or characters left over. The duration and size
 * readers first strip one unit suffix and scale the number by it, refusing a result that is not
 * finite or would overflow.
 */
#include "cli/argument_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace kestovan {

namespace {

// from_chars for the whole text, or nothing.
template <typename T>
std::optional<T> parse_whole_text(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // Leftover characters fail through stop != end: "12x" stops at the x and gives nothing.
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    auto value = parse_whole_text<double>(text);
    // from_chars reads "inf" and "nan"; isfinite turns them away.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
    return parse_whole_text<std::int64_t>(text);
}

std::optional<double> parse_duration_seconds(std::string_view text) {
    struct Unit {
        char suffix;
        double seconds;
    };
    static constexpr Unit units[] = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};
    double unit = 1;
    for (const Unit& u : units) {
        // At most one suffix is stripped: "1.5m" leaves "1.5", giving 90 seconds; text without a
        // suffix counts as seconds.
        if (!text.empty() && text.back() == u.suffix) {
            unit = u.seconds;
            text.remove_suffix(1);
            break;
        }
    }
    auto number = parse_decimal(text);
    if (!number || *number <= 0) return std::nullopt;
    double seconds = *number * unit;
    // A large number times a day's seconds, such as "1e305d", overflows to infinity and is
    // refused.
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

std::optional<std::uint64_t> parse_byte_size(std::string_view text) {
    unsigned shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
                shift = 10;
                break;
            case 'M':
                shift = 20;
                break;
            case 'G':
                shift = 30;
                break;
        }
        if (shift) text.remove_suffix(1);
    }
    auto number = parse_whole_text<std::uint64_t>(text);
    // The check keeps the shift from losing bits: "64K" gives 64 << 10 = 65536. A lowercase "k" is
    // no suffix, so "64k" fails the whole-text read.
    if (!number || *number > (UINT64_MAX >> shift)) return std::nullopt;
    return *number << shift;
}

}  // namespace kestovan
