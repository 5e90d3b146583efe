// The texts of publishing: the broker's address, the module's name, and the payloads, whose
// numbers must be those of the CSV rows to the digit.

#include <gtest/gtest.h>

#include "publish/broker_url.h"
#include "publish/message_buffer.h"
#include "publish/module_id.h"
#include "publish/payloads.h"
#include "record/record_text.h"

namespace kestovan {
namespace {

TEST(BrokerUrl, TheFormsOfTheAddress) {
    struct Case {
        std::string text;
        bool tls;
        std::optional<std::string> user;
        std::string host;
        int port;
        std::string prefix;
        std::string name;
    } cases[] = {
        {"mqtt://broker", false, {}, "broker", 1883, "kestovan", "mqtt://broker:1883"},
        {"mqtts://broker", true, {}, "broker", 8883, "kestovan", "mqtts://broker:8883"},
        {"mqtt://lab@10.0.0.5:1884/lab/floor2", false, "lab", "10.0.0.5", 1884, "lab/floor2",
         "mqtt://10.0.0.5:1884"},
        {"mqtts://logger@broker.example.org/site", true, "logger", "broker.example.org", 8883,
         "site", "mqtts://broker.example.org:8883"},
        {"mqtt://[::1]:1883/", false, {}, "::1", 1883, "kestovan", "mqtt://[::1]:1883"},
    };
    // Without a port mqtt gets 1883 and mqtts 8883; without a prefix, or with only a slash, the
    // prefix is kestovan; the user is kept apart and left out of broker_name, and an IPv6 host
    // loses its brackets in host but has them back in the name.
    for (const Case& c : cases) {
        auto parsed = parse_broker_url(c.text);
        ASSERT_TRUE(std::holds_alternative<BrokerUrl>(parsed))
            << c.text << ": " << std::get<std::string>(parsed);
        const BrokerUrl& url = std::get<BrokerUrl>(parsed);
        EXPECT_EQ(url.tls, c.tls) << c.text;
        EXPECT_EQ(url.user, c.user) << c.text;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.prefix, c.prefix) << c.text;
        EXPECT_EQ(broker_name(url), c.name) << c.text;
    }
}

TEST(BrokerUrl, WhatItRefusesAndWhy) {
    struct Case {
        std::string text, complaint;
    } cases[] = {
        {"http://broker", "http://broker is not mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://..."},
        {"broker:1883", "broker:1883 is not mqtt://"},
        {"mqtt://", "mqtt:// is not mqtt://"},
        {"mqtt://broker:0", "mqtt://broker:0: the port 0 is not within 1 to 65535"},
        {"mqtt://broker:http", "the port http is not within 1 to 65535"},
        {"mqtt://broker:", "is not mqtt://"},
        {"mqtt://@broker", "the user name before @ is empty"},
        {"mqtt://broker/lab/#", "the prefix lab/# has an empty level or a wildcard"},
        {"mqtt://broker/lab//x", "has an empty level"},
        {"mqtt://bro ker", "is not mqtt://"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_broker_url(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
        EXPECT_NE(std::get<std::string>(parsed).find(c.complaint), std::string::npos)
            << c.text << ": " << std::get<std::string>(parsed);
    }
}

TEST(ModuleId, TheDefaultIsTheHostAndTheDeviceLowerCased) {
    // Letters are lowered and the underscore, dot and colon each become a hyphen; the host and the
    // last part of the device path are joined by one hyphen.
    EXPECT_EQ(default_module_id("lab3", "/dev/ttyUSB0"), "lab3-ttyusb0");
    EXPECT_EQ(default_module_id("Lab_3.example.org", "/dev/serial/by-id/usb-FTDI_A1:b"),
              "lab-3-example-org-usb-ftdi-a1-b");
    EXPECT_EQ(module_id_complaint("lab3-ttyusb0"), "");
    EXPECT_NE(module_id_complaint(""), "");
    // An empty complaint means the id is good; upper case, slash, the two topic wildcards, space
    // and underscore are each refused.
    for (std::string bad : {"Lab3", "lab/3", "lab+", "lab#", "lab 3", "lab_3"})
        EXPECT_NE(module_id_complaint(bad), "") << bad;
}

TEST(Payloads, TheNumbersAreThoseOfTheCsvRowsToTheDigit) {
    struct Case {
        double count;
        float volts;
        std::string count_text, volts_text;
    } cases[] = {
        {8388607, -4.7683716e-07f, "8388607", "-4.7683716e-07"},
        {12000000, 2.5f, "12000000", "2.5"},
        {0, -5.f, "0", "-5"},
        {65535, 4.9999237f, "65535", "4.9999237"},
    };
    // 2026-12-12T09:05:03.042+01:00 is 08:05:03.042 UTC.
    CivilTime t{2026, 12, 12, 9, 5, 3, 42, 60};
    for (const Case& c : cases) {
        PublishedReading r{3, c.count, c.volts, t};
        // The CSV row's fields are the same texts.
        ASSERT_EQ(csv_count(c.count), c.count_text);
        ASSERT_EQ(csv_number(c.volts), c.volts_text);
        std::string line;
        // The count is an integer field with an i suffix and volts carries exactly csv_number's
        // digits, e.g. -4.7683716e-07, so both payloads match the CSV row.
        append_reading_line(line, "lab3-ttyusb0", r);
        EXPECT_EQ(line, "kestovan,module=lab3-ttyusb0,channel=3 count=" + c.count_text +
                            "i,volts=" + c.volts_text + " 1797062703042000000\n");
        // The JSON keeps the local time with its offset, while the line carries universal
        // nanoseconds.
        EXPECT_EQ(channel_json(r), "{\"time\": \"2026-12-12T09:05:03.042+01:00\", \"volts\": " +
                                       c.volts_text + ", \"count\": " + c.count_text + "}");
    }
}

TEST(Payloads, TimesAreNanosecondsSinceTheEpochInUniversalTime) {
    struct Case {
        CivilTime t;
        std::int64_t ns;
    } cases[] = {
        {{1970, 1, 1, 0, 0, 0, 0, 0}, 0},
        {{1970, 1, 1, 1, 0, 0, 1, 60}, 1000000},
        {{2026, 3, 29, 3, 0, 0, 0, 120}, 1774746000000000000},   // summer time begun
        {{2026, 10, 25, 2, 30, 0, 0, 60}, 1792891800000000000},  // the repeated hour, second time
        {{2026, 12, 31, 19, 0, 0, 999, -300}, 1798761600999000000},
    };
    // In the second case, one o'clock at an offset of 60 minutes is midnight UTC at the epoch,
    // leaving only the 1 ms: 1000000 ns; an offset of -300 adds five hours instead.
    for (const Case& c : cases) EXPECT_EQ(epoch_nanoseconds(c.t), c.ns) << iso_time_text(c.t);
}

TEST(Payloads, ScanLinesNameTheCalibrationsAndTheCodes) {
    std::vector<ScanReading> readings = {
        {7, ScanReading::Kind::offset_cal, 0, 0, 8388610, 1.1920929e-06f},
        {7, ScanReading::Kind::full_scale_cal, 0, 0, 16777215, 5.f},
        {7, ScanReading::Kind::reading, 5, 15, 100, -4.9999404f},
    };
    // Calibrations put their kind in the channel tag and carry no code; a reading has channel and
    // code tags; one second after the epoch is 1000000000 ns.
    EXPECT_EQ(scan_lines("m1", {1970, 1, 1, 0, 0, 1, 0, 0}, readings),
              "kestovan_scan,module=m1,channel=offset_cal scan=7i,count=8388610i,"
              "volts=1.1920929e-06 1000000000\n"
              "kestovan_scan,module=m1,channel=full_scale_cal scan=7i,count=16777215i,volts=5 "
              "1000000000\n"
              "kestovan_scan,module=m1,channel=5,code=15 scan=7i,count=100i,volts=-4.9999404 "
              "1000000000\n");
}

TEST(Payloads, JsonStringsAreEscaped) {
    EXPECT_EQ(json_string("/dev/serial/by-id/a\"b\\c\n"),
              "\"/dev/serial/by-id/a\\\"b\\\\c\\u000a\"");
    // The five counts come out in the aggregate's order: published, queued, queued_bytes, dropped,
    // reconnects.
    EXPECT_EQ(stats_json({10, 2, 300, 4, 1}),
              "{\"published\": 10, \"queued\": 2, \"queued_bytes\": 300, \"dropped\": 4, "
              "\"reconnects\": 1}");
}

TEST(Payloads, DiscoveryAnnouncesAVoltageSensorOnTheChannelTopic) {
    // The topics inside are built from the prefix and module, and the unique id from the module
    // and channel.
    std::string config = discovery_json("lab", "m1", 4);
    EXPECT_EQ(discovery_topic("m1", 4), "homeassistant/sensor/m1_ch4/config");
    for (std::string part :
         {"\"unique_id\": \"kestovan_m1_ch4\"", "\"state_topic\": \"lab/m1/channel/4\"",
          "\"value_template\": \"{{ value_json.volts }}\"", "\"device_class\": \"voltage\"",
          "\"unit_of_measurement\": \"V\"", "\"state_class\": \"measurement\"",
          "\"availability_topic\": \"lab/m1/status\"", "\"payload_available\": \"online\"",
          "\"payload_not_available\": \"offline\""})
        EXPECT_NE(config.find(part), std::string::npos) << part;
}

OutgoingMessage message_of(std::uint64_t sequence, size_t bytes, int first_ms) {
    OutgoingMessage m;
    m.sequence = sequence;
    m.topic = "t";
    // A one-byte topic plus bytes-1 of payload makes each message bytes long, which is what the
    // buffer's byte totals below expect.
    m.payload = std::string(bytes - 1, 'x');
    m.data = true;
    m.readings = 10;
    m.first = civil_time_after({}, first_ms / 1000.0);
    // Each message holds 10 readings spanning first_ms to first_ms + 9 ms.
    m.last = civil_time_after({}, (first_ms + 9) / 1000.0);
    return m;
}

TEST(MessageBuffer, AFullBufferDropsTheOldestAndCountsTheEpisode) {
    MessageBuffer buffer(1000);
    // Five messages of 300 bytes against a 1000-byte limit leave three: 900 bytes and 30 readings,
    // with messages 0 and 1 and their 20 readings dropped.
    for (std::uint64_t i = 0; i < 5; ++i) buffer.push(message_of(i, 300, static_cast<int>(i) * 10));
    // 1500 bytes were offered: the two oldest went.
    EXPECT_EQ(buffer.bytes(), 900u);
    EXPECT_EQ(buffer.readings(), 30u);
    EXPECT_EQ(buffer.dropped_readings(), 20u);
    std::optional<DroppedReadings> episode = buffer.take_episode();
    ASSERT_TRUE(episode);
    EXPECT_EQ(episode->messages, 2u);
    EXPECT_EQ(episode->readings, 20u);
    // The episode runs from message 0's first reading at 0 ms to message 1's last at 10 + 9 = 19
    // ms.
    EXPECT_EQ(iso_time_text(episode->first), iso_time_text(civil_time_after({}, 0)));
    EXPECT_EQ(iso_time_text(episode->last), iso_time_text(civil_time_after({}, 0.019)));
    // The episode is handed out once; a second call finds none.
    EXPECT_FALSE(buffer.take_episode());
    // A message taken and given back goes to its place; the newest stays even when alone too big.
    OutgoingMessage third = buffer.take();
    EXPECT_EQ(third.sequence, 2u);
    buffer.put_back(std::move(third));
    EXPECT_EQ(buffer.take().sequence, 2u);
    // Messages 3 and 4 are dropped to make room, yet the 5000-byte message is kept alone as the
    // newest.
    buffer.push(message_of(9, 5000, 90));
    EXPECT_EQ(buffer.take().sequence, 9u);
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace kestovan
