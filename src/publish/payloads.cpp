/*
 * Formats what is published: readings and scans as InfluxDB line protocol, and a channel's latest
 * reading, the counters and Home Assistant discovery as JSON. Every line of line protocol ends
 * through append_values, which writes the count, the volts and a nanosecond timestamp from
 * epoch_nanoseconds. Every JSON string passes through json_string for quoting.
 */
#include "publish/payloads.h"

#include <chrono>
#include <cstdio>

#include "record/record_text.h"

namespace kestovan {

namespace {

// The fields every line ends with: the count as an integer, the volts, the time.
void append_values(std::string& out, const ScanReading& r, const CivilTime& t) {
    out += "count=";
    out += csv_count(r.count);
    // The i suffix types count as an integer field; volts has none, so it is a float field.
    out += "i,volts=";
    out += csv_number(r.volts);
    out += ' ';
    out += std::to_string(epoch_nanoseconds(t));
    out += '\n';
}

}  // namespace

std::int64_t epoch_nanoseconds(const CivilTime& t) {
    using namespace std::chrono;
    // The date becomes a day count through the std::chrono calendar types, and the time of day is
    // added as plain durations, so no time zone database is consulted.
    sys_days day = year_month_day{year{t.year}, month{static_cast<unsigned>(t.month)},
                                  std::chrono::day{static_cast<unsigned>(t.day)}};
    milliseconds local = day.time_since_epoch() + hours{t.hour} + minutes{t.minute} +
                         seconds{t.second} + milliseconds{t.millisecond};
    // Subtracting the offset turns local time into UTC: 12:00 at an offset of +120 minutes is
    // 10:00 UTC.
    milliseconds utc = local - minutes{t.utc_offset_minutes};
    // The time is counted in milliseconds, so the last six digits of the result are always zero.
    return duration_cast<nanoseconds>(utc).count();
}

void append_reading_line(std::string& out, std::string_view module_id, const PublishedReading& r) {
    out += "kestovan,module=";
    out += module_id;
    out += ",channel=";
    out += csv_number(r.channel);
    out += ' ';
    // Only count and volts are copied, so that the shared tail of the line can be written; the
    // other fields keep their defaults.
    ScanReading values;
    values.count = r.count;
    values.volts = r.volts;
    append_values(out, values, r.time);
}

std::string scan_lines(std::string_view module_id, const CivilTime& t,
                       const std::vector<ScanReading>& readings) {
    std::string out;
    // About 100 bytes a line are reserved; a longer line only makes the string grow.
    out.reserve(readings.size() * 100);
    for (const ScanReading& r : readings) {
        out += "kestovan_scan,module=";
        out += module_id;
        out += ",channel=";
        // A calibration puts its kind in the channel tag and has no code tag, so readings and
        // calibrations share one measurement.
        switch (r.kind) {
            case ScanReading::Kind::offset_cal:
                out += "offset_cal";
                break;
            case ScanReading::Kind::full_scale_cal:
                out += "full_scale_cal";
                break;
            case ScanReading::Kind::reading:
                out += csv_number(r.channel);
                out += ",code=";
                out += csv_number(r.control_code);
                break;
        }
        out += " scan=";
        out += csv_number(r.scan);
        // scan is an integer field; the comma joins it to the fields that append_values writes.
        out += "i,";
        // Every line of one scan carries the same time t.
        append_values(out, r, t);
    }
    return out;
}

std::string channel_json(const PublishedReading& r) {
    // Unlike in line protocol, the time here is ISO text, not nanoseconds.
    return "{\"time\": " + json_string(iso_time_text(r.time)) +
           ", \"volts\": " + csv_number(r.volts) + ", \"count\": " + csv_count(r.count) + "}";
}

std::string stats_json(const PublishCounts& c) {
    return "{\"published\": " + std::to_string(c.published) +
           ", \"queued\": " + std::to_string(c.queued) +
           ", \"queued_bytes\": " + std::to_string(c.queued_bytes) +
           ", \"dropped\": " + std::to_string(c.dropped) +
           ", \"reconnects\": " + std::to_string(c.reconnects) + "}";
}

std::string discovery_topic(std::string_view module_id, int channel) {
    // The prefix is fixed here, while the state topics use the caller's prefix: module
    // "lab3-ttyusb0", channel 2 gives homeassistant/sensor/lab3-ttyusb0_ch2/config.
    return "homeassistant/sensor/" + std::string(module_id) + "_ch" + std::to_string(channel) +
           "/config";
}

std::string discovery_json(std::string_view prefix, std::string_view module_id, int channel) {
    std::string base = std::string(prefix) + "/" + std::string(module_id);
    std::string n = std::to_string(channel);
    std::string unique = "kestovan_" + std::string(module_id);
    // State and attributes both come from the channel's JSON topic, and the template takes volts
    // as the value. Availability follows the status topic, whose online and offline are the
    // payloads the publisher sends.
    return "{\"name\": " + json_string("channel " + n) +
           ", \"unique_id\": " + json_string(unique + "_ch" + n) +
           ", \"object_id\": " + json_string(std::string(module_id) + "_ch" + n) +
           ", \"state_topic\": " + json_string(base + "/channel/" + n) +
           ", \"value_template\": \"{{ value_json.volts }}\""
           ", \"json_attributes_topic\": " +
           json_string(base + "/channel/" + n) +
           ", \"device_class\": \"voltage\", \"unit_of_measurement\": \"V\""
           ", \"state_class\": \"measurement\", \"suggested_display_precision\": 6"
           ", \"availability_topic\": " +
           json_string(base + "/status") +
           ", \"payload_available\": \"online\", \"payload_not_available\": \"offline\""
           ", \"device\": {\"identifiers\": [" +
           json_string(unique) + "], \"name\": " + json_string("T417 " + std::string(module_id)) +
           ", \"model\": \"T417\", \"sw_version\": " + json_string("KESTOVAN " KESTOVAN_VERSION) +
           "}}";
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace kestovan
