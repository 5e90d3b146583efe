// Numeric entry with any typed line: the line gives a number of the field's type, "Redo from
// start" or "Overflow", never anything else. The reading is held against the number written the
// way the entry accepts it (optional sign, digits, one point, an exponent with E or D) and the
// C library's own conversion; the console entry is held against the reading.

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/number_entry.h"
#include "fuzz_check.h"
#include "program/enter_number.h"
#include "support/sim_port.h"
#include "support/virtual_clock.h"
#include "support/virtual_terminal.h"

namespace kestovan::fuzzing {
namespace {

using Status = ParsedNumber::Status;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The line written as one number: [sign] digits [. digits] or [sign] . digits, then an optional
// exponent E|D [sign] digits; blanks around it. Gives the text strtod reads, or none.
bool as_number(std::string_view line, std::string& c_text) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    size_t i = 0;
    auto digits = [&] {
        size_t from = i;
        while (i < line.size() && is_digit(line[i])) ++i;
        return i - from;
    };
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < line.size() && line[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    c_text = std::string(line.substr(0, i));
    if (i < line.size() && std::string_view("EeDd").find(line[i]) != std::string_view::npos) {
        ++i;
        c_text += 'e';
        size_t sign = i;
        if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
        if (digits() == 0) return false;
        c_text += line.substr(sign, i - sign);
    }
    return i == line.size();
}

bool of_type(double v, NumberType type) {
    switch (type) {
        case NumberType::integer:
            return v == std::nearbyint(v) && v >= -32768 && v <= 32767 &&
                   !(v == 0 && std::signbit(v));
        case NumberType::single:
            return std::isfinite(v) && static_cast<double>(static_cast<float>(v)) == v;
        case NumberType::double_precision:
            break;
    }
    return std::isfinite(v);
}

// What the entry should make of a line, from the C library's reading of the number.
ParsedNumber expected_reading(std::string_view line, NumberType type) {
    bool empty = line.find_first_not_of(" \t") == std::string_view::npos;
    if (empty) return {Status::ok, 0};
    std::string c_text;
    if (!as_number(line, c_text)) return {Status::invalid, 0};
    errno = 0;
    if (type == NumberType::single) {
        float f = std::strtof(c_text.c_str(), nullptr);
        if (std::isinf(f)) return {Status::overflow, 0};
        return {Status::ok, f};
    }
    double d = std::strtod(c_text.c_str(), nullptr);
    if (std::isinf(d)) return {Status::overflow, 0};
    if (type == NumberType::integer) {
        double r = std::nearbyint(d);  // halves to even, as the default rounding mode does
        if (r < -32768 || r > 32767) return {Status::overflow, 0};
        return {Status::ok, r + 0.0};
    }
    return {Status::ok, d};
}

// Values below the type's smallest normal number may read as 0: the entry does not keep them.
bool same_value(double got, double expected, NumberType type) {
    if (got == expected) return true;
    double smallest = type == NumberType::single ? 1.1754943508222875e-38 : 2.2250738585072014e-308;
    return got == 0 && std::fabs(expected) < smallest;
}

const char* name_of(Status s) {
    return s == Status::ok ? "ok" : s == Status::invalid ? "invalid" : "overflow";
}

void check_reading(std::string_view line, NumberType type) {
    ParsedNumber got = parse_number_line(line, type);
    ParsedNumber expected = expected_reading(line, type);
    std::string detail = "line [" + std::string(line) + "] read as " + name_of(got.status) + " " +
                         std::to_string(got.value) + ", expected " + name_of(expected.status) +
                         " " + std::to_string(expected.value);
    require(got.status == expected.status, "a line is a number, invalid or an overflow", detail);
    if (got.status != Status::ok) return;
    require(of_type(got.value, type), "a number read is of the field's type", detail);
    require(same_value(got.value, expected.value, type), "a number reads as its value", detail);
}

struct Machine {
    testing::VirtualClock clock;
    testing::VirtualTerminal terminal{clock};
    Console console{terminal};
    sim::T417Module module;
    testing::SimPort port{clock, module};
    Program program{console, port, clock};
};

bool printable(std::string_view keys) {
    for (char c : keys)
        if (c < ' ' || c > '~') return false;
    return true;
}

// The keys typed at the prompt, then Enter three times: the first may go to a special key's code,
// the next ends the typed line, and a line the entry rejects is followed by the empty line,
// which gives 0.
void check_console_entry(std::string_view keys, NumberType type, EntryStyle style) {
    Machine m;
    m.terminal.press(std::string(keys) + "\r\r\r");
    const std::string prompt = "Enter Channel";
    double value = 0;
    try {
        value = enter_number(m.program, prompt, style, type);
    } catch (const testing::ScriptExhausted&) {
        finding("the entry ends on a line the field's type accepts", "it waits on for keys");
    }
    require(of_type(value, type), "the entry gives a number of the field's type",
            std::to_string(value));
    if (!printable(keys)) return;

    // One line typed as it stands: the entry gives its number, or says why not and takes 0.
    ParsedNumber reading = parse_number_line(keys, type);
    std::string detail = "line [" + std::string(keys) + "]";
    require(value == (reading.status == Status::ok ? reading.value : 0),
            "an accepted line gives its number, a rejected one the next line's", detail);
    // The echo of a line that holds the messages' texts would show them too.
    bool echoes_a_message = keys.find("Redo from start") != std::string_view::npos ||
                            keys.find("Overflow") != std::string_view::npos;
    if (!echoes_a_message) {
        bool redo = m.terminal.showed("Redo from start");
        bool overflow = m.terminal.showed("Overflow");
        require(redo == (reading.status != Status::ok),
                "\"Redo from start\" comes for a rejected line, and only then", detail);
        require(overflow == (reading.status == Status::overflow),
                "\"Overflow\" comes for a number too large for its field, and only then", detail);
    }
    if (keys.size() < 40) {
        std::string question = style == EntryStyle::plain_inline ? "" : "? ";
        std::string echoed = prompt + question + std::string(keys);
        require(m.console.screen().row_text(1).compare(0, echoed.size(), echoed) == 0,
                "the typed line stands after the prompt", m.console.screen().row_text(1));
    }
}

}  // namespace
}  // namespace kestovan::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestovan;
    if (size < 1) return 0;
    // The first byte: the field's type and the prompt's style; the rest is typed.
    const NumberType types[] = {NumberType::integer, NumberType::single,
                                NumberType::double_precision};
    const EntryStyle styles[] = {EntryStyle::ask, EntryStyle::ask_inline, EntryStyle::plain_inline};
    NumberType type = types[data[0] % 3];
    EntryStyle style = styles[data[0] / 3 % 3];
    std::string_view keys(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzzing::check_reading(keys, type);
    fuzzing::check_console_entry(keys, type, style);
    return 0;
}
