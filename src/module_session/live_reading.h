#pragma once
// One reading of the live channel as a session hands it on, and what a call asks for.

#include <cstdint>
#include <optional>

namespace kestovan {

struct LiveReading {
    int64_t utc_ns = 0;  // when the reply's last byte was in, nanoseconds since 1970 (UTC)
    uint8_t channel = 0;
    uint32_t count = 0;
    float volts = 0;  // as the screens and the record files show it
};

// Exactly `count` readings, or readings for `seconds` from the first request: one of the two.
struct ReadingRequest {
    std::optional<int64_t> count{};
    std::optional<double> seconds{};
};

}  // namespace kestovan
