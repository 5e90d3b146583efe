#include "console/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace kestovan {
namespace {

// Whether a decimal in scientific notation reads back as a finite value of type T.
template <typename T>
bool reads_back(std::string_view scientific) {
    T v;
    return std::from_chars(scientific.data(), scientific.data() + scientific.size(), v).ec ==
           std::errc();
}

// Significant digits a value carries, and the letter of its exponent form.
struct Precision {
    int digits;
    char exponent_letter;
    bool (*in_range)(std::string_view scientific);
};
constexpr Precision single_precision{7, 'E', reads_back<float>};
constexpr Precision double_precision{16, 'D', reads_back<double>};

// |value| rounded to the precision's significant digits: d1.d2d3... x 10^exponent, with
// `digits` always that many characters long. The exact binary value is rounded to nearest, so a
// float widened to double (which is exact) rounds as the float itself.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

Decimal round_to_significant(double value, const Precision& p) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                             p.digits - 1);
    std::string_view text(buf, res.ptr - buf);
    size_t e = text.find('e');
    Decimal d;
    for (char c : text.substr(0, e))
        if (c != '.') d.digits += c;
    d.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    // The largest values round up past the type's range; written so, they would not read back.
    // Step the last digit down instead (e.g. 1.797693134862315D+308 for the largest double).
    if (!p.in_range(text)) {
        size_t last = d.digits.size() - 1;
        while (d.digits[last] == '0') d.digits[last--] = '9';
        --d.digits[last];
    }
    return d;
}

std::string exponent_form(const std::string& digits, int exponent, char letter) {
    std::string out(1, digits[0]);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += letter;
    out += exponent < 0 ? '-' : '+';
    std::string e = std::to_string(std::abs(exponent));
    if (e.size() < 2) e.insert(0, "0");
    return out + e;
}

// The plain rendering without sign position and trailing blank, for |value|.
// Fixed notation is kept while every significant digit fits in the precision's digit count.
// The exponent form takes over from 10^7 (single) or 10^16 (double) on, and for small values
// whose zeros after the point would push a digit past that count: 0.05 stays ".05", 0.001 stays
// ".001", but 1/30 becomes "3.333334E-02" and 1E-08 stays in exponent form. The parser reads
// both forms back.
std::string magnitude_text(double value, Precision p) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return "INF";
    Decimal d = round_to_significant(value, p);
    size_t last = d.digits.find_last_not_of('0');
    if (last == std::string::npos) return "0";
    std::string digits = d.digits.substr(0, last + 1);
    int len = static_cast<int>(digits.size());
    int e = d.exponent;
    if (e >= p.digits || (e < 0 && -e - 1 + len > p.digits))
        return exponent_form(digits, e, p.exponent_letter);
    if (e < 0) return "." + std::string(-e - 1, '0') + digits;
    if (len <= e + 1) return digits + std::string(e + 1 - len, '0');
    return digits.substr(0, e + 1) + "." + digits.substr(e + 1);
}

std::string plain(double value, Precision p) {
    return (value < 0 ? "-" : " ") + magnitude_text(value, p) + " ";
}

std::string text(double value, Precision p) {
    return (value < 0 ? "-" : "") + magnitude_text(value, p);
}

// The numeric field of a mask.
struct Field {
    size_t start = 0;
    size_t end = 0;    // one past the last character of the field
    int before = 0;    // positions before the point, commas included
    int decimals = 0;  // "#" after the point
    bool has_point = false;
    bool commas = false;
};

// The field starts at the first "#" (or at a "." directly followed by "#"). Commas belong to it
// only before the point and only when more "#" follow them.
bool find_field(std::string_view mask, Field& f) {
    size_t n = mask.size();
    size_t i = 0;
    while (i < n && !(mask[i] == '#' || (mask[i] == '.' && i + 1 < n && mask[i + 1] == '#'))) ++i;
    if (i == n) return false;
    f.start = i;
    while (i < n) {
        char c = mask[i];
        if (c == '#') {
            (f.has_point ? f.decimals : f.before)++;
            ++i;
        } else if (c == '.' && !f.has_point && i + 1 < n && mask[i + 1] == '#') {
            f.has_point = true;
            ++i;
        } else if (c == ',' && !f.has_point) {
            size_t k = i;
            while (k < n && mask[k] == ',') ++k;
            if (k == n || mask[k] != '#') break;
            f.before += static_cast<int>(k - i);
            f.commas = true;
            i = k;
        } else {
            break;
        }
    }
    f.end = i;
    return true;
}

// Adds one unit in the last place of a decimal digit string, growing it on a carry out.
void increment(std::string& digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(0, "1");
}

std::string with_commas(const std::string& whole) {
    std::string out;
    int count = 0;
    for (size_t i = whole.size(); i-- > 0;) {
        if (count > 0 && count % 3 == 0) out.insert(0, 1, ',');
        out.insert(0, 1, whole[i]);
        ++count;
    }
    return out;
}

std::string masked(std::string_view mask, double value, Precision p) {
    Field f;
    if (!find_field(mask, f)) return std::string(mask) + text(value, p);
    if (!std::isfinite(value)) {
        return std::string(mask.substr(0, f.start)) + "%" + text(value, p) +
               std::string(mask.substr(f.end));
    }

    // The value's significant digits, then 0 in every further position; rounded half away from
    // zero on those decimal digits, as the value is shown rather than as it is stored.
    Decimal d = round_to_significant(value, p);
    int sig = static_cast<int>(d.digits.size());
    int point = d.exponent + 1;  // digits of d.digits before the point
    auto digit_at = [&](int pos) { return pos >= 0 && pos < sig ? d.digits[pos] : '0'; };
    std::string number;  // whole part (possibly none) and exactly f.decimals decimals
    for (int pos = std::min(point, 0); pos < point + f.decimals; ++pos) number += digit_at(pos);
    if (digit_at(point + f.decimals) >= '5') {
        if (number.empty()) number = "0";
        increment(number);
    }
    size_t whole_len = number.size() - f.decimals;
    std::string whole = number.substr(0, whole_len);
    std::string fraction = number.substr(whole_len);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));

    // A negative value keeps its "-" even when it rounds to zero: on the bipolar zero input the
    // sign is what tells the reading. Negative zero is no negative value.
    bool negative = value < 0;
    if (whole.empty() && f.before > 0) whole = "0";
    if (f.commas) whole = with_commas(whole);
    std::string body = (negative ? "-" : "") + whole;
    if (static_cast<int>(body.size()) > f.before)
        body.insert(0, "%");
    else
        body.insert(0, f.before - body.size(), ' ');
    if (f.has_point) body += "." + fraction;
    return std::string(mask.substr(0, f.start)) + body + std::string(mask.substr(f.end));
}

}  // namespace

std::string plain_number(int32_t value) {
    return (value < 0 ? "" : " ") + std::to_string(value) + " ";
}
std::string plain_number(float value) {
    return plain(value, single_precision);
}
std::string plain_number(double value) {
    return plain(value, double_precision);
}

std::string number_text(int32_t value) {
    return std::to_string(value);
}
std::string number_text(float value) {
    return text(value, single_precision);
}
std::string number_text(double value) {
    return text(value, double_precision);
}

std::string masked_number(std::string_view mask, float value) {
    return masked(mask, value, single_precision);
}
std::string masked_number(std::string_view mask, double value) {
    return masked(mask, value, double_precision);
}

// A negative value shows its 16-bit two's complement, as the program's integers are 16 bits.
std::string hex_text(int value) {
    unsigned u = value < 0 ? static_cast<unsigned>(value) & 0xFFFFu : static_cast<unsigned>(value);
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, u, 16);
    std::string out(buf, res.ptr);
    for (char& c : out)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace kestovan
