/*
 * Parses a broker URL by taking off the scheme, then the prefix after the first slash, then a user
 * before the last @, then either a bracketed IPv6 host or a host with an optional port. It returns
 * the BrokerUrl or a complaint. The scheme sets the TLS flag and the default port, and broker_name
 * rebuilds the scheme, host and port for messages.
 */
#include "publish/broker_url.h"

#include <charconv>

namespace kestovan {

namespace {

// A level of a topic may hold anything but the wildcards; the prefix has no empty level.
bool good_prefix(std::string_view prefix) {
    if (prefix.find_first_of("+#") != std::string_view::npos) return false;
    // Called only with a non-empty prefix, which front() and back() need; a slash at either end
    // would make an empty level.
    if (prefix.front() == '/' || prefix.back() == '/') return false;
    return prefix.find("//") == std::string_view::npos;
}

bool good_host(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        // Only letters, digits and - . _ : pass; the colon lets an IPv6 host through here.
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter && c != '-' && c != '.' && c != '_' && c != ':') return false;
    }
    return true;
}

}  // namespace

std::variant<BrokerUrl, std::string> parse_broker_url(std::string_view text) {
    const std::string form =
        std::string(text) + " is not mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://...";
    BrokerUrl url;
    std::string_view rest = text;
    if (rest.starts_with("mqtt://")) {
        rest.remove_prefix(7);
    } else if (rest.starts_with("mqtts://")) {
        rest.remove_prefix(8);
        url.tls = true;
        // mqtts moves the default port to 8883; a port given in the text still replaces it below.
        url.port = mqtts_port;
    } else {
        return form;
    }
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) {
        std::string_view prefix = rest.substr(slash + 1);
        // "mqtt://broker/" names no prefix: the default stays.
        if (!prefix.empty()) {
            if (!good_prefix(prefix))
                return std::string(text) + ": the prefix " + std::string(prefix) +
                       " has an empty level or a wildcard (+ or #)";
            url.prefix = std::string(prefix);
        }
    }
    // Searching from the right puts every earlier @ into the user name: a@b@h gives user a@b and
    // host h.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        if (at == 0) return std::string(text) + ": the user name before @ is empty";
        url.user = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    std::string_view port_text;
    if (authority.starts_with("[")) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return form;
        url.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(":")) return form;
        if (!after.empty()) port_text = after.substr(1);
        // A bracketed host must hold a colon: [::1]:1884 gives host ::1 and port 1884, while
        // [broker] is refused.
        if (url.host.empty() || url.host.find(':') == std::string::npos) return form;
    } else {
        size_t colon = authority.find(':');
        url.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port_text = authority.substr(colon + 1);
            if (port_text.empty()) return form;
        }
        if (url.host.find(':') != std::string::npos) return form;
    }
    if (!good_host(url.host)) return form;
    if (!port_text.empty()) {
        int port = 0;
        auto [end, error] =
            std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        // from_chars must consume the whole text and the value must lie within 1 to 65535, so 80x,
        // 0 and 70000 are all refused.
        if (error != std::errc{} || end != port_text.data() + port_text.size() || port < 1 ||
            port > 65535)
            return std::string(text) + ": the port " + std::string(port_text) +
                   " is not within 1 to 65535";
        url.port = port;
    }
    return url;
}

std::string broker_name(const BrokerUrl& url) {
    bool ipv6 = url.host.find(':') != std::string::npos;
    std::string host = ipv6 ? "[" + url.host + "]" : url.host;
    return std::string(url.tls ? "mqtts://" : "mqtt://") + host + ":" + std::to_string(url.port);
}

}  // namespace kestovan
