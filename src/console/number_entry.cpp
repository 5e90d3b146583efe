#include "console/number_entry.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace kestovan {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The typed number taken apart: what from_chars needs, and the decimal magnitude that tells an
// overflow from an underflow when the value does not fit the type.
struct Scanned {
    std::string normalised;  // "-", digits, ".", digits, "e", exponent
    long magnitude = 0;      // roughly log10 of |value|; only meaningful for a non-zero mantissa
    bool zero = true;        // every mantissa digit is 0
};

// Accepts [sign] digits [. digits] [E|D [sign] digits] with at least one mantissa digit.
// An exponent letter without digits is rejected, as is any blank inside the number.
bool scan(std::string_view s, Scanned& out) {
    size_t i = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') out.normalised += '-';
        ++i;
    }
    long whole_digits = 0;   // significant digits before the point
    long leading_zeros = 0;  // zeros after the point before the first non-zero digit
    size_t mantissa_digits = 0;
    for (; i < n && is_digit(s[i]); ++i, ++mantissa_digits) {
        out.normalised += s[i];
        if (s[i] != '0') out.zero = false;
        if (!out.zero) ++whole_digits;
    }
    if (i < n && s[i] == '.') {
        out.normalised += '.';
        for (++i; i < n && is_digit(s[i]); ++i, ++mantissa_digits) {
            out.normalised += s[i];
            if (out.zero && s[i] == '0') ++leading_zeros;
            if (s[i] != '0') out.zero = false;
        }
    }
    if (mantissa_digits == 0) return false;

    long exponent = 0;
    if (i < n && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        out.normalised += 'e';
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) out.normalised += s[i++];
        size_t first = i;
        bool negative = out.normalised.back() == '-';
        for (; i < n && is_digit(s[i]); ++i) {
            out.normalised += s[i];
            if (exponent < 1'000'000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (i == first) return false;
        if (negative) exponent = -exponent;
    }
    out.magnitude = (whole_digits > 0 ? whole_digits : -leading_zeros) + exponent;
    return i == n;
}

template <typename T>
ParsedNumber convert(const Scanned& sc) {
    T value{};
    const char* first = sc.normalised.data();
    const char* last = first + sc.normalised.size();
    auto res = std::from_chars(first, last, value);
    if (res.ec == std::errc::result_out_of_range) {
        // Too small for the type reads as 0; too large is an overflow.
        if (sc.magnitude > 0) return {ParsedNumber::Status::overflow, 0};
        return {ParsedNumber::Status::ok, 0};
    }
    if (res.ec != std::errc() || res.ptr != last) return {ParsedNumber::Status::invalid, 0};
    return {ParsedNumber::Status::ok, static_cast<double>(value)};
}

// Integer fields take the nearest whole number, halves going to the even one.
ParsedNumber to_integer(ParsedNumber parsed) {
    if (parsed.status != ParsedNumber::Status::ok) return parsed;
    double v = parsed.value;
    double below = std::floor(v);
    double rest = v - below;
    double rounded = below;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0)) rounded = below + 1;
    if (rounded < -32768 || rounded > 32767) return {ParsedNumber::Status::overflow, 0};
    return {ParsedNumber::Status::ok, rounded + 0.0};  // + 0.0 turns -0 into 0
}

}  // namespace

ParsedNumber parse_number_line(std::string_view line, NumberType type) {
    size_t begin = 0, end = line.size();
    while (begin < end && is_blank(line[begin])) ++begin;
    while (end > begin && is_blank(line[end - 1])) --end;
    if (begin == end) return {ParsedNumber::Status::ok, 0};

    Scanned sc;
    if (!scan(line.substr(begin, end - begin), sc)) return {ParsedNumber::Status::invalid, 0};
    switch (type) {
        case NumberType::integer:
            return to_integer(convert<double>(sc));
        case NumberType::single:
            return convert<float>(sc);
        case NumberType::double_precision:
            break;
    }
    return convert<double>(sc);
}

}  // namespace kestovan
