#pragma once
// The host at the far end of the module model's line, on made-up time: it sends bytes back to
// back at its rate, waits, and collects what the module sends. Shared by the tests of the
// model's commands and of its scan stream.

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "t417_module.h"

namespace kestovan::sim {

using Bytes = std::vector<uint8_t>;

// The host's own table of rate indexes, kept apart from the model's.
inline constexpr int host_rates[] = {9600, 4800, 2400, 1200, 600, 300};

inline double byte_time(int baud) {
    return 10.0 / baud;
}

inline Bytes values(const std::vector<SentByte>& sent) {
    Bytes v;
    for (const SentByte& b : sent) v.push_back(b.value);
    return v;
}

struct ModelHost {
    explicit ModelHost(T417Module m = T417Module()) : module(std::move(m)) {}

    T417Module module;
    double t = 1.0;  // the host's clock: when its last byte arrived or its last wait ended
    int baud = 300;
    std::vector<SentByte> inbox;
    unsigned sum = 0;  // of every byte received since the rate request

    void send(const Bytes& bytes) {
        for (uint8_t b : bytes) {
            t += byte_time(baud);
            module.advance_to(t, inbox);
            module.receive(b, t, baud);
        }
    }
    void frame(uint8_t code, uint8_t data) { send({code, data, uint8_t(code + data)}); }
    // Waits and takes everything the module has sent by the end of the wait.
    std::vector<SentByte> wait(double seconds) {
        t += seconds;
        module.advance_to(t, inbox);
        for (const SentByte& b : inbox) sum += b.value;
        return std::exchange(inbox, {});
    }
    Bytes wait_values(double seconds) { return values(wait(seconds)); }

    // Probe, rate request and echo; leaves the module in its echo phase at the new rate.
    void request_rate(int index) {
        send({0});
        EXPECT_EQ(wait_values(0.2), Bytes{3});
        send({136});
        wait(0.1);
        send({uint8_t(index)});
        sum = 0;
        EXPECT_EQ(wait_values(0.2), Bytes{uint8_t(index)});
        baud = host_rates[index];
    }
};

}  // namespace kestovan::sim
