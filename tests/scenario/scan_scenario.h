#pragma once
// What the scan scenarios share: a machine with first-start settings, scan settings set as the
// configuration screen would leave them, and an operator who types when a text shows up.

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan/scan_run.h"
#include "session/sign_on.h"
#include "support/test_machine.h"

namespace kestovan::testing {

inline constexpr int16_t skipped = 16;  // start 1, end 0: no readings on that channel

// Where `needle` first stands in `hay`, or npos.
inline size_t find_sequence(const std::vector<int>& hay, const std::vector<int>& needle) {
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? std::string::npos : static_cast<size_t>(it - hay.begin());
}

// Types keys once a text appears on the screen, one step after the other, as an operator
// watching the screen would.
class Operator {
  public:
    explicit Operator(TestMachine& m) : m_(m) {}

    void when(std::string text, std::string keys, double delay = 0) {
        steps_.push_back({std::move(text), std::move(keys), delay});
        if (steps_.size() == 1) look_later();
    }
    bool done() const { return steps_.empty(); }

  private:
    static constexpr double look_interval = 0.01;
    struct Step {
        std::string text, keys;
        double delay;
    };
    void look_later() {
        m_.clock.schedule(m_.clock.absolute() + look_interval, [this] { look(); });
    }
    void look() {
        if (steps_.empty()) return;
        const Step& s = steps_.front();
        if (m_.screen_text().find(s.text) != std::string::npos) {
            m_.terminal.press_at(m_.clock.absolute() + s.delay, s.keys);
            steps_.pop_front();
        }
        if (!steps_.empty()) look_later();
    }

    TestMachine& m_;
    std::deque<Step> steps_;
};

class ScanScenario : public ::testing::Test {
  protected:
    // The scan screen is reached from the live readout, so the module has been signed on.
    void SetUp() override {
        m.load_first_start_settings();
        ASSERT_EQ(m.perform([](Program& p) { sign_on(p); }), TestMachine::Ended::returned);
        signed_on_bytes = m.port.host_bytes().size();
        m.clock.set_limit(m.clock.absolute() + 600);
    }
    // The codes of the six channels, with the counts the configuration screen derives.
    void set_codes(std::array<int16_t, 6> codes) {
        p.channel_codes = codes;
        p.scan_points_total = 0;
        for (int i = 0; i < 6; ++i) {
            p.channel_points[i] = static_cast<int16_t>(codes[i] % 16 - codes[i] / 16 + 1);
            p.scan_points_total = static_cast<int16_t>(p.scan_points_total + p.channel_points[i]);
        }
    }
    void set_scan(int type, double interval, std::array<int16_t, 6> codes) {
        p.scan_type = static_cast<int16_t>(type);
        p.scan_interval = interval;
        set_codes(codes);
    }
    TestMachine::Ended start() { return m.perform(start_scan); }

    // The page footer of scan n of `of`.
    static std::string footer(int n, int of) {
        return "SCAN" + std::string(6 - std::to_string(n).size() + 1, ' ') + std::to_string(n) +
               "  of " + std::to_string(of) + " ";
    }
    // Space at every page footer from 1 to `pages` of `of`.
    void turn_pages(int pages, int of) {
        for (int n = 1; n <= pages; ++n) op.when(footer(n, of), " ");
    }
    // Every screen shown with a page footer, in order.
    std::vector<std::string> pages() const {
        std::vector<std::string> out;
        for (const std::string& s : m.terminal.screens())
            if (s.compare(24 * 81, 5, "SCAN ") == 0) out.push_back(s);
        return out;
    }
    // Cell text of a recorded screen: row r, column c, `length` characters.
    static std::string cell(const std::string& screen, int r, int c, int length = 12) {
        return screen.substr((r - 1) * 81 + (c - 1), length);
    }
    // Bytes the program sent, and when, from the `first`th byte on.
    std::vector<int> host_bytes_from(size_t first) const {
        std::vector<int> all = m.port.host_bytes();
        return {all.begin() + static_cast<long>(std::min(first, all.size())), all.end()};
    }

    TestMachine m;
    Program& p = m.program;
    Operator op{m};
    size_t signed_on_bytes = 0;
};

}  // namespace kestovan::testing
