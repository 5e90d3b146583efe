#pragma once
// Where the rows are published: an MQTT broker named as mqtt://[USER@]HOST[:PORT][/PREFIX], or
// mqtts://... for TLS. The prefix is the first part of every topic.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestovan {

struct BrokerUrl {
    bool tls = false;
    std::optional<std::string> user;
    std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
    int port = 1883;
    std::string prefix = "kestovan";
};

inline constexpr int mqtt_port = 1883;
inline constexpr int mqtts_port = 8883;

// The broker the text names, or the complaint about it ("... is not mqtt://...").
std::variant<BrokerUrl, std::string> parse_broker_url(std::string_view text);

// The broker as messages name it, without the user and the prefix: "mqtts://broker:8883".
std::string broker_name(const BrokerUrl& url);

}  // namespace kestovan
