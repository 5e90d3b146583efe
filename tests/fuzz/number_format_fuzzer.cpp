// The plain and masked renderings for any value and any mask. Plain: the sign position, the
// trailing blank, the exponent form exactly from 10^7 (single) or 10^16 (double) on, and a text
// that reads back as the value rounded to 7 (single) or 16 (double) significant digits. Masked, for
// masks built around one field: the text around the field as it stands, the field as wide as in the
// mask unless "%" says the value did not fit, commas between groups of three, and the value
// rounded to the field's decimals. Masks of any bytes: no crash.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "console/number_entry.h"
#include "console/number_format.h"
#include "fuzz_check.h"

namespace kestovan::fuzzing {
namespace {

// Takes bytes from the front of the input; gives zeros once it has run out.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <typename T>
    T value() {
        unsigned char bytes[sizeof(T)] = {};
        for (auto& b : bytes) b = byte();
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    std::string_view rest() {
        std::string_view r(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
        at_ = size_;
        return r;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

template <typename T>
struct Kind;
template <>
struct Kind<float> {
    static constexpr int digits = 7;
    static constexpr char letter = 'E';
    static constexpr NumberType type = NumberType::single;
};
template <>
struct Kind<double> {
    static constexpr int digits = 16;
    static constexpr char letter = 'D';
    static constexpr NumberType type = NumberType::double_precision;
};

// The value rounded to the precision's significant digits, by the C library.
template <typename T>
T rounded_to_significant(T v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", Kind<T>::digits - 1, static_cast<double>(v));
    if constexpr (std::is_same_v<T, float>)
        return std::strtof(text, nullptr);
    else
        return std::strtod(text, nullptr);
}

template <typename T>
void check_plain(T v) {
    std::string plain = plain_number(v);
    std::string text = number_text(v);
    std::string detail = "value " + std::to_string(v) + " plain [" + plain + "]";
    require(plain.size() >= 3 && plain.back() == ' ', "a plain number ends in a blank", detail);
    require(plain.front() == (v < 0 ? '-' : ' '), "the sign position holds - or a blank", detail);
    require(plain.substr(1, plain.size() - 2) == (v < 0 ? text.substr(1) : text),
            "the joined text is the printed one without sign position and blank", detail);
    if (!std::isfinite(v)) return;

    // The text carries the value's significant digits: it reads back as the value rounded to
    // them (a value that would round past the type's largest reads back a step below it).
    ParsedNumber back = parse_number_line(text, Kind<T>::type);
    require(back.status == ParsedNumber::Status::ok, "a number's text reads back", detail);
    T rounded = rounded_to_significant(v);
    bool largest = std::isinf(rounded) && std::fabs(back.value) <= std::numeric_limits<T>::max() &&
                   std::fabs(back.value) > std::numeric_limits<T>::max() * (1 - 1e-6);
    require(static_cast<T>(back.value) == rounded || largest,
            "a number's text reads back as the value rounded to its significant digits",
            detail + " reads back as " + std::to_string(back.value));
    bool exponent = text.find(Kind<T>::letter) != std::string::npos;
    double magnitude = std::fabs(static_cast<double>(v));
    if (magnitude >= 1) {
        require(exponent == (magnitude >= std::pow(10.0, Kind<T>::digits)),
                "exponent form from ten million (single) or 10^16 (double) on", detail);
    }
    if (!exponent) {
        std::string_view digits = v < 0 ? std::string_view(text).substr(1) : text;
        require(digits == "0" || digits.front() != '0', "no 0 before the point", detail);
        size_t significant = 0;
        bool leading = true;
        for (char c : digits) {
            if (c == '.' || (leading && c == '0')) continue;
            leading = false;
            ++significant;
        }
        require(significant <= static_cast<size_t>(Kind<T>::digits),
                "no more significant digits than the precision carries", detail);
    }
}

// A mask of one field: `before` positions before the point (with commas after the "#" whose
// bits are set in `comma_after`), then, when `decimals` > 0, the point and that many "#".
struct Field {
    int hashes_before = 0;
    unsigned comma_after = 0;
    int decimals = 0;
    bool commas = false;

    std::string text() {
        std::string out;
        for (int i = 0; i < hashes_before; ++i) {
            out += '#';
            // A comma belongs to the field only with a "#" after it.
            if (i + 1 < hashes_before && (comma_after >> i & 1u)) {
                out += ',';
                commas = true;
            }
        }
        if (decimals > 0) out += "." + std::string(decimals, '#');
        return out;
    }
};

// Text around the field: no "#", and no point at its end that a field's "#" could follow.
std::string surrounding(std::string_view bytes) {
    std::string out;
    for (char c : bytes) out += c == '#' ? '*' : c;
    return out;
}

template <typename T>
void check_masked(T v, Field field, std::string_view prefix_bytes, std::string_view suffix_bytes) {
    std::string prefix = surrounding(prefix_bytes);
    if (!prefix.empty() && prefix.back() == '.') prefix.back() = ':';
    std::string suffix = surrounding(suffix_bytes);
    std::string field_mask = field.text();
    std::string mask = prefix + field_mask + suffix;
    std::string out = masked_number(mask, v);
    std::string detail = "value " + std::to_string(v) + " mask [" + mask + "] gives [" + out + "]";
    require(out.size() >= prefix.size() + suffix.size() &&
                out.compare(0, prefix.size(), prefix) == 0 &&
                out.compare(out.size() - suffix.size(), suffix.size(), suffix) == 0,
            "the text around the field stands as in the mask", detail);
    if (!std::isfinite(v)) return;

    std::string body = out.substr(prefix.size(), out.size() - prefix.size() - suffix.size());
    bool grew = !body.empty() && body.front() == '%';
    int before = static_cast<int>(field_mask.find('.') == std::string::npos ? field_mask.size()
                                                                            : field_mask.find('.'));
    if (grew) {
        body.erase(0, 1);
    } else {
        require(body.size() == field_mask.size(), "a value that fits keeps the field's width",
                detail);
    }
    // The field: blanks, then "-" and digits (with commas), then the point and the decimals.
    size_t point = field.decimals > 0 ? body.size() - field.decimals - 1 : body.size();
    require(point <= body.size() && (field.decimals == 0 || body[point] == '.'),
            "the decimals follow the point", detail);
    std::string whole = body.substr(0, point);
    std::string decimals = field.decimals > 0 ? body.substr(point + 1) : "";
    size_t first = whole.find_first_not_of(' ');
    std::string number = first == std::string::npos ? "" : whole.substr(first);
    bool negative = !number.empty() && number.front() == '-';
    std::string digits = negative ? number.substr(1) : number;
    require(grew == (static_cast<int>(number.size()) > before),
            "\"%\" comes exactly when the value does not fit before the point", detail);
    for (size_t i = 0; i < digits.size(); ++i) {
        size_t from_point = digits.size() - i;  // positions up to the point, this one included
        bool comma_here = field.commas && from_point % 4 == 0;
        require(comma_here ? digits[i] == ',' : (digits[i] >= '0' && digits[i] <= '9'),
                "digits, with commas between groups of three when the field has commas", detail);
    }
    require(before == 0 || !digits.empty(), "a whole part of 0 is written as 0", detail);
    for (char c : decimals) require(c >= '0' && c <= '9', "decimals are digits", detail);

    // The value, rounded to the decimals from at most the precision's significant digits.
    std::string plain_digits;
    for (char c : digits)
        if (c != ',') plain_digits += c;
    double shown = std::strtod((plain_digits + "." + decimals + "0").c_str(), nullptr);
    if (negative) shown = -shown;
    require(negative == (v < 0), "a negative value has a sign, and only a negative one", detail);
    double magnitude = std::fabs(static_cast<double>(v));
    int exponent = magnitude > 0 ? static_cast<int>(std::floor(std::log10(magnitude))) : 0;
    double tolerance = 0.5 * std::pow(10.0, -field.decimals) +
                       0.5 * std::pow(10.0, exponent - Kind<T>::digits + 1);
    tolerance = tolerance * (1 + 1e-9) + magnitude * 1e-15;
    require(std::fabs(shown - static_cast<double>(v)) <= tolerance,
            "the field shows the value rounded to its decimals", detail);
}

template <typename T>
void check_value(Input& in) {
    T v = in.value<T>();
    check_plain(v);
    uint8_t shape = in.byte();
    if (shape & 1) {
        // Any bytes as a mask: it must only not crash.
        (void)masked_number(in.rest(), v);
        return;
    }
    Field field;
    field.hashes_before = shape >> 1 & 15;
    field.decimals = shape >> 5;
    if (field.hashes_before == 0 && field.decimals == 0) field.hashes_before = 1;
    field.comma_after = in.byte() | in.byte() << 8;
    if (Kind<T>::digits > 7) field.decimals += in.byte() & 7;
    std::string_view around = in.rest();
    size_t split = around.empty() ? 0 : static_cast<uint8_t>(around.front()) % around.size();
    check_masked(v, field, around.substr(0, split), around.substr(split));
}

}  // namespace
}  // namespace kestovan::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestovan;
    fuzzing::Input in(data, size);
    switch (in.byte() % 3) {
        case 0:
            fuzzing::check_value<float>(in);
            break;
        case 1:
            fuzzing::check_value<double>(in);
            break;
        default: {
            auto v = in.value<int32_t>();
            std::string expected = (v < 0 ? "" : " ") + std::to_string(v) + " ";
            fuzzing::require(plain_number(v) == expected, "an integer prints as its digits",
                             expected);
            fuzzing::require(number_text(v) == std::to_string(v), "an integer's text",
                             std::to_string(v));
            break;
        }
    }
    return 0;
}
