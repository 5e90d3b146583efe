#pragma once
// What is published, as text: the readings and scans in InfluxDB line protocol, the latest
// reading of a channel, the counters and the Home Assistant announcement of a channel as JSON.
// Numbers are written as the CSV rows write them, so a value read from either is the same to the
// digit.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "record/scan_record.h"

namespace kestovan {

// One reading of the selected channel, as its row holds it.
struct PublishedReading {
    int channel = 0;
    double count = 0;
    float volts = 0;
    CivilTime time;
};

// The moment `t` (local time and its offset) in nanoseconds since 1970-01-01 UTC.
std::int64_t epoch_nanoseconds(const CivilTime& t);

// "kestovan,module=ID,channel=N count=Ci,volts=V TIME_NS\n" appended to `out`.
void append_reading_line(std::string& out, std::string_view module_id, const PublishedReading& r);
// One line per reading of a scan taken at `t`:
// "kestovan_scan,module=ID,channel=N,code=K scan=Si,count=Ci,volts=V TIME_NS\n"; a calibration
// reading names its kind as the channel and has no code.
std::string scan_lines(std::string_view module_id, const CivilTime& t,
                       const std::vector<ScanReading>& readings);

// {"time": "...", "volts": V, "count": C}
std::string channel_json(const PublishedReading& r);

// The counters of a publishing run, in readings (queued_bytes in bytes).
struct PublishCounts {
    std::uint64_t published = 0;     // acknowledged by the broker (sent, at QoS 0)
    std::uint64_t queued = 0;        // waiting or on their way
    std::uint64_t queued_bytes = 0;  // the bytes waiting
    std::uint64_t dropped = 0;       // dropped from a full buffer
    std::uint64_t reconnects = 0;    // connections after the first
};
std::string stats_json(const PublishCounts& counts);

// The Home Assistant announcement of channel `channel` of the module: a voltage sensor whose
// state is the channel's topic and whose availability is the status topic.
std::string discovery_topic(std::string_view module_id, int channel);
std::string discovery_json(std::string_view prefix, std::string_view module_id, int channel);

// `text` as a JSON string, quotes included.
std::string json_string(std::string_view text);

}  // namespace kestovan
