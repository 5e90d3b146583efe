/*
 * Writes the info topic's JSON object by hand from a Program, taken whole and as its ProgramState.
 * module_info_json writes the top level from link_facts and adds the nested objects that
 * converter_json and scan_json build. All of them are made of pairs that field joins, so every
 * value must already be JSON text.
 */
#include "publish/module_info.h"

#include "program/scan_settings.h"
#include "publish/payloads.h"
#include "record/record_header.h"
#include "record/record_text.h"

namespace kestovan {

namespace {

// The value is pasted as it stands, so strings must come quoted by json_string and numbers written
// by csv_number.
std::string field(std::string_view name, const std::string& json_value) {
    return json_string(name) + ": " + json_value;
}

std::string converter_json(const ProgramState& s) {
    return "{" + field("channel", csv_number(int{s.channel})) + ", " +
           field("gain", csv_number(int{s.gain})) + ", " +
           field("polarity",
                 json_string(s.polarity_code == s.BIPOLAR_CODE ? "bipolar" : "unipolar")) +
           ", " + field("word_bits", csv_number(int{s.word_bits})) + ", " +
           field("sample_rate_hz", csv_number(s.sample_rate)) + ", " +
           field("averaging", csv_number(s.averaging_factor)) + ", " +
           field("dac_enabled", s.dac_enable_bit == 8 ? "true" : "false") + "}";
}

std::string scan_json(const ProgramState& s) {
    // A type outside the name table, negative or at scan_types or beyond, is written as its
    // number, still as a JSON string.
    std::string type = s.scan_type >= 0 && s.scan_type < scan_types ? s.scan_type_names[s.scan_type]
                                                                    : csv_number(int{s.scan_type});
    std::string json = "{" + field("type", json_string(type)) + ", " +
                       field("interval_seconds", csv_number(s.scan_interval)) + ", ";
    // A single-channel scan gives one channel and its control code, both taken from
    // single_channel_code, and no list.
    if (s.scan_type == single_channel_scan) {
        return json + field("channel", csv_number(start_code(s.single_channel_code))) + ", " +
               field("control_code", csv_number(end_code(s.single_channel_code))) + "}";
    }
    std::string channels;
    for (int c = 0; c < scan_channels; ++c) {
        // Channels with no points are left out of the list.
        if (s.channel_points[c] <= 0) continue;
        int first = start_code(s.channel_codes[c]);
        channels += std::string(channels.empty() ? "" : ", ") + "{" +
                    field("channel", csv_number(c)) + ", " +
                    field("first_code", csv_number(first)) + ", " +
                    field("last_code", csv_number(first + s.channel_points[c] - 1)) + "}";
    }
    return json + field("channels", "[" + channels + "]") + "}";
}

}  // namespace

std::string module_info_json(const Program& p, std::string_view command) {
    LinkFacts link = link_facts(p);
    std::string json = "{" + field("program", json_string("KESTOVAN")) + ", " +
                       field("version", json_string(KESTOVAN_VERSION)) + ", " +
                       field("command", json_string(command)) + ", " +
                       field("port", json_string(link.port)) + ", " +
                       field("device", json_string(link.device)) + ", " +
                       field("baud", link.baud.empty() ? "null" : link.baud) + ", " +
                       field("module_version", csv_number(link.module_version)) + ", " +
                       field("converter", converter_json(p));
    // Any command other than "scan" gets no scan object.
    if (command == "scan") json += ", " + field("scan", scan_json(p));
    return json + "}";
}

}  // namespace kestovan
