#pragma once
// The live readout run on the test machine as Enter in the serial menu starts it, and the
// conversion requests read back from the wire.

#include <optional>
#include <string>
#include <vector>

#include "readout/live_readout.h"
#include "support/test_machine.h"

namespace kestovan::testing {

// A conversion request on the wire and its reply.
struct ConversionRequest {
    double sent = 0;              // when the host wrote the frame 129, 0, 129
    double answered = 0;          // when the last byte of its reply arrived
    std::optional<double> count;  // none when the request was cancelled or never answered
};
// Every conversion request on the wire of `m` with its 24-bit reply, oldest first.
std::vector<ConversionRequest> conversion_requests(const TestMachine& m);

// The readout entered as Enter in the serial menu enters it, on the first-start settings with
// channel 2 selected.
struct Readout {
    Readout() {
        m.load_first_start_settings();
        p.channel = 2;
        // A readout that never reaches the scenario's point fails within minutes of virtual time.
        m.clock.set_limit(m.clock.absolute() + 600);
    }

    // Runs the readout until it waits for a key that nobody types (in the command menu, say).
    TestMachine::Ended run() {
        p.key = enter;
        return m.perform(live_readout);
    }
    // Runs the readout until the module has taken on its n-th conversion request.
    TestMachine::Ended run_until_conversion(long n) {
        m.stop_when([this, n] { return m.module.conversions_started() >= n; });
        return run();
    }
    // Keys typed the moment the module takes on its n-th conversion request.
    void type_at_conversion(long n, const std::string& keys) {
        m.when([this, n] { return m.module.conversions_started() >= n; },
               [this, keys] { m.terminal.press_at(m.clock.absolute(), keys); });
    }

    using Request = ConversionRequest;
    std::vector<Request> requests() const { return conversion_requests(m); }
    std::vector<int> host_bytes_from(size_t first) const {
        std::vector<int> all = m.port.host_bytes();
        return {all.begin() + static_cast<long>(first), all.end()};
    }

    TestMachine m;
    Program& p = m.program;
};

// A row of 80 characters: the text, then blanks.
std::string padded(std::string text);

}  // namespace kestovan::testing
