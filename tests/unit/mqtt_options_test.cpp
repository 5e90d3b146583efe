// The options of publishing to an MQTT broker on the command lines of read and scan.

#include <gtest/gtest.h>

#include "cli/argument_values.h"
#include "cli/command_line.h"

namespace kestovan {
namespace {

using Action = CommandLine::Action;

// One read line with every MQTT option, then which output each line ends up with, and the defaults
// of qos and buffer.
TEST(MqttOptions, WhatTheyGiveAndWhereTheRowsThenGo) {
    // The URL gives TLS from the mqtts scheme, the user before @, the host, the port after the
    // colon and the prefix after the slash.
    CommandLine line = parse_command_line(
        {"read", "--mqtt", "mqtts://lab@broker:8884/site", "--mqtt-id", "lab3-a", "--mqtt-qos", "0",
         "--mqtt-password-file", "/etc/kestovan/mqtt", "--mqtt-ca", "ca.crt", "--mqtt-cert",
         "c.crt", "--mqtt-key", "c.key", "--mqtt-buffer", "1G", "--mqtt-discovery"});
    ASSERT_EQ(line.action, Action::read) << line.error;
    ASSERT_TRUE(line.mqtt.broker);
    EXPECT_TRUE(line.mqtt.broker->tls);
    EXPECT_EQ(line.mqtt.broker->user, "lab");
    EXPECT_EQ(line.mqtt.broker->host, "broker");
    EXPECT_EQ(line.mqtt.broker->port, 8884);
    EXPECT_EQ(line.mqtt.broker->prefix, "site");
    EXPECT_EQ(line.mqtt.module_id, "lab3-a");
    EXPECT_EQ(line.mqtt.qos, 0);
    EXPECT_EQ(line.mqtt.password_file, "/etc/kestovan/mqtt");
    EXPECT_EQ(line.mqtt.ca_file, "ca.crt");
    EXPECT_EQ(line.mqtt.cert_file, "c.crt");
    EXPECT_EQ(line.mqtt.key_file, "c.key");
    // The G suffix multiplies by 2^30, so 1G is 1073741824 bytes.
    EXPECT_EQ(line.mqtt.buffer_bytes, std::uint64_t{1} << 30);
    EXPECT_TRUE(line.mqtt.discovery);

    // With --mqtt alone the output is empty and rows are only published. An explicit -o keeps its
    // value. --record, like a line without --mqtt, leaves the output at "-".
    struct Case {
        std::vector<std::string> args;
        std::string output;  // "" for nowhere: published only
    } cases[] = {
        {{"read", "--mqtt", "mqtt://b"}, ""},
        {{"scan", "--mqtt", "mqtt://b"}, ""},
        {{"read", "--mqtt", "mqtt://b", "-o", "-"}, "-"},
        {{"read", "--mqtt", "mqtt://b", "-o", "x.csv"}, "x.csv"},
        {{"read", "--mqtt", "mqtt://b", "--record", "logs"}, "-"},
        {{"read"}, "-"},
    };
    for (const Case& c : cases) {
        CommandLine parsed = parse_command_line(c.args);
        ASSERT_NE(parsed.action, Action::usage_error) << parsed.error;
        EXPECT_EQ(parsed.output.output, c.output) << c.args.size();
        // When not given, qos is 1 and the buffer is 64 << 20, that is 67108864 bytes.
        EXPECT_EQ(parsed.mqtt.qos, 1);
        EXPECT_EQ(parsed.mqtt.buffer_bytes, std::uint64_t{64} << 20);
    }
}

// Each usage error names the option, quotes the value as typed and ends with the help hint for the
// parsed command. Some options depend on others: --mqtt-ca needs mqtts, --mqtt-key needs
// --mqtt-cert, and the buffer has a floor of 64K.
TEST(MqttOptions, UsageErrorsNameTheArgument) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"read", "--mqtt", "tcp://b"},
         "kestovan: --mqtt: tcp://b is not mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://... "
         "(try kestovan read --help)"},
        {{"read", "--mqtt-id", "a"},
         "kestovan: --mqtt-id requires --mqtt (try kestovan read --help)"},
        {{"read", "--mqtt", "mqtt://b", "--mqtt-id", "Lab3"},
         "kestovan: --mqtt-id: Lab3 holds other characters than a-z, 0-9 and - "
         "(try kestovan read --help)"},
        {{"scan", "--mqtt", "mqtt://b", "--mqtt-qos", "2"},
         "kestovan: --mqtt-qos: 2 is not one of 0|1 (try kestovan scan --help)"},
        {{"read", "--mqtt", "mqtt://b", "--mqtt-buffer", "63K"},
         "kestovan: --mqtt-buffer: 63K is below 64K (try kestovan read --help)"},
        {{"read", "--mqtt", "mqtt://b", "--mqtt-buffer", "64k"},
         "kestovan: --mqtt-buffer: 64k is not bytes, or a number with K, M or G "
         "(try kestovan read --help)"},
        {{"read", "--mqtt", "mqtt://b", "--mqtt-ca", "ca.crt"},
         "kestovan: --mqtt-ca needs an mqtts:// URL (try kestovan read --help)"},
        {{"read", "--mqtt", "mqtts://b", "--mqtt-key", "k"},
         "kestovan: --mqtt-key requires --mqtt-cert (try kestovan read --help)"},
        {{"dac", "--a", "1", "--mqtt", "mqtt://b"},
         "kestovan: unknown option --mqtt (try kestovan dac --help)"},
    };
    for (const Case& c : cases) {
        CommandLine line = parse_command_line(c.args);
        EXPECT_EQ(line.action, Action::usage_error) << c.error;
        EXPECT_EQ(line.error, c.error);
    }
}

// parse_byte_size takes a plain count, or a count with K, M or G directly after it. It takes no
// sign, fraction or inner space.
TEST(MqttOptions, ByteSizes) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"65536", 65536},
        {"64K", 65536},
        {"64M", 64u << 20},
        {"2G", std::uint64_t{2} << 30},
        {"", std::nullopt},
        {"K", std::nullopt},
        {"-1", std::nullopt},
        {"1.5M", std::nullopt},
        {"64 M", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"17179869184G", std::nullopt},
    };
    // 17179869184 is 2^34, so with G (2^30) it would be 2^64 and not fit in a uint64_t. The
    // twenty-digit plain count is also past 2^64.
    for (const Case& c : cases) EXPECT_EQ(parse_byte_size(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace kestovan
