#include "config/configuration_record.h"

#include <array>
#include <cstdint>
#include <optional>

#include "console/number_entry.h"
#include "console/number_format.h"
#include "converter/control_register.h"
#include "converter/setting_changes.h"

namespace kestovan {

namespace {

// How many of the record's values stand on each of its five lines.
constexpr std::array<int, 5> values_per_line{6, 9, 6, 1, 6};

// Calls visit(field) for every field of the record in file order and stops at the first call
// that returns false. `State` is ProgramState or const ProgramState.
template <typename State, typename Visit>
bool for_each_record_field(State& s, Visit&& visit) {
    return
        // line 1
        visit(s.control_reg_high) && visit(s.control_reg_mid) && visit(s.control_reg_low) &&
        visit(s.channel) && visit(s.averaging_aux) && visit(s.averaging_exponent) &&
        // line 2
        visit(s.dac_enable_bit) && visit(s.baud_index) && visit(s.port_name) &&
        visit(s.input_buffer_size) && visit(s.averaging_factor) && visit(s.polarity_code) &&
        visit(s.gain) && visit(s.sample_rate) && visit(s.word_length_code) &&
        // line 3
        visit(s.channel_codes[0]) && visit(s.channel_codes[1]) && visit(s.channel_codes[2]) &&
        visit(s.channel_codes[3]) && visit(s.channel_codes[4]) && visit(s.channel_codes[5]) &&
        // line 4
        visit(s.single_channel_code) &&
        // line 5
        visit(s.interval_code_low) && visit(s.interval_code_mid) && visit(s.interval_code_high) &&
        visit(s.scan_interval) && visit(s.scan_type) && visit(s.mode_option_byte);
}

std::string value_text(int16_t value) {
    return std::to_string(value);
}
std::string value_text(float value) {
    return number_text(value);
}
std::string value_text(double value) {
    return number_text(value);
}
std::string value_text(const std::string& text) {
    return '"' + text + '"';
}

// A number finer than the record writes it (more than 7 or 16 significant digits) is kept as the
// record would write it, so that a save writes what was loaded and reads back to it.
template <typename T>
T as_written(T value, NumberType type) {
    ParsedNumber written = parse_number_line(number_text(value), type);
    return written.status == ParsedNumber::Status::ok ? static_cast<T>(written.value) : value;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Walks the text value by value. Each read takes a value and the separator behind it.
class ValueReader {
  public:
    explicit ValueReader(std::string_view text) : rest_(text) {}

    bool read(int16_t& field) {
        std::optional<std::string_view> text = next_number_text();
        if (!text || !plain_integer(*text)) return false;
        ParsedNumber parsed = parse_number_line(*text, NumberType::integer);
        if (parsed.status != ParsedNumber::Status::ok || parsed.value < INT16_MIN ||
            parsed.value > INT16_MAX)
            return false;
        field = static_cast<int16_t>(parsed.value);
        return true;
    }

    bool read(float& field) {
        std::optional<std::string_view> text = next_number_text();
        if (!text) return false;
        ParsedNumber parsed = parse_number_line(*text, NumberType::single);
        if (parsed.status != ParsedNumber::Status::ok) return false;
        field = as_written(static_cast<float>(parsed.value), NumberType::single);
        return true;
    }

    bool read(double& field) {
        std::optional<std::string_view> text = next_number_text();
        if (!text) return false;
        ParsedNumber parsed = parse_number_line(*text, NumberType::double_precision);
        if (parsed.status != ParsedNumber::Status::ok) return false;
        field = as_written(parsed.value, NumberType::double_precision);
        return true;
    }

    // The text between double quotes; it may hold commas but no quote and no line end.
    bool read(std::string& field) {
        skip_blanks();
        if (rest_.empty() || rest_.front() != '"') return false;
        std::size_t close = rest_.find_first_of("\"\r\n", 1);
        if (close == std::string_view::npos || rest_[close] != '"') return false;
        std::string_view text = rest_.substr(1, close - 1);
        rest_.remove_prefix(close + 1);
        skip_blanks();
        if (!take_separator()) return false;
        field = text;
        return true;
    }

  private:
    // The text up to the next comma or line end, without blanks around it; none when the text
    // has ended or the value is empty (parse_number_line would read an empty line as 0).
    std::optional<std::string_view> next_number_text() {
        if (rest_.empty()) return std::nullopt;
        std::size_t end = rest_.find_first_of(",\r\n");
        std::string_view value = trim_blanks(rest_.substr(0, end));
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end);
        if (!take_separator() || value.empty()) return std::nullopt;
        return value;
    }

    // A comma, CR LF or LF; the end of the text also ends the last value.
    bool take_separator() {
        if (rest_.empty()) return true;
        if (rest_.starts_with(",") || rest_.starts_with("\n")) {
            rest_.remove_prefix(1);
            return true;
        }
        if (rest_.starts_with("\r\n")) {
            rest_.remove_prefix(2);
            return true;
        }
        return false;
    }

    void skip_blanks() {
        while (!rest_.empty() && is_blank(rest_.front())) rest_.remove_prefix(1);
    }

    // An integer field holds digits only: no point, no exponent, so no fraction slips in rounded.
    static bool plain_integer(std::string_view text) {
        if (text.starts_with("-") || text.starts_with("+")) text.remove_prefix(1);
        if (text.empty()) return false;
        for (char c : text)
            if (c < '0' || c > '9') return false;
        return true;
    }

    std::string_view rest_;
};

}  // namespace

std::string format_configuration(const ProgramState& s) {
    std::string out;
    std::size_t line = 0;
    int on_line = 0;
    for_each_record_field(s, [&](const auto& field) {
        if (on_line > 0) out += ',';
        out += value_text(field);
        if (++on_line == values_per_line[line]) {
            out += "\r\n";
            ++line;
            on_line = 0;
        }
        return true;
    });
    return out;
}

bool read_configuration(std::string_view text, ProgramState& s) {
    // Editors on some systems begin a UTF-8 file with a byte order mark; it holds no value.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    ValueReader reader(text);
    return for_each_record_field(s, [&](auto& field) { return reader.read(field); });
}

void apply_configuration_fallbacks(ProgramState& s) {
    s.port_name = "COM1:";
    s.channel = 7;
    s.input_buffer_size = 512;
    s.gain = 1;
    s.averaging_factor = 1.0f;
    s.sample_rate = 10.0f;
    s.word_length_code = s.WORD24_CODE;
    s.scan_interval = 1.0;
}

void derive_configuration_values(ProgramState& s) {
    derive_word_length(s);
    s.filter_delay = 0.03f;  // never saved: every load sets it
    encode_control_register(s);
}

}  // namespace kestovan
