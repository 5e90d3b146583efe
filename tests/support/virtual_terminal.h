#pragma once
// A terminal made of a key script and a record of the screens shown.

#include <string>
#include <utility>
#include <vector>

#include "console/screen.h"
#include "console/terminal.h"
#include "support/virtual_clock.h"

namespace kestovan::testing {

class VirtualTerminal : public Terminal, public VirtualClock::Participant {
  public:
    explicit VirtualTerminal(VirtualClock& clock) : clock_(clock) { clock.add(*this); }

    // Keys typed at once, or at an absolute virtual time.
    void press(const std::string& keys) { ready_ += keys; }
    void press_at(double absolute_time, const std::string& keys);
    // A signal that ends the program arrives at an absolute virtual time: the next read_keys from
    // then on throws TerminateRequest{status}, once.
    void terminate_at(double absolute_time, int status);

    void present(const Screen& screen) override;
    void read_keys(std::string& keys) override;
    void bell() override { ++bells_; }
    int wait_handle() const override { return -1; }

    double next_event_time() const override;
    void advance_to(double t) override;

    int bells() const { return bells_; }
    // Every distinct screen shown, oldest first (the most recent few thousand).
    const std::vector<std::string>& screens() const { return screens_; }
    // The absolute virtual time each of screens() was first shown at.
    const std::vector<double>& screen_times() const { return screen_times_; }
    // True when some screen shown so far held `text`.
    bool showed(const std::string& text) const;

  private:
    struct TimedKeys {
        double time;
        std::string keys;
    };
    VirtualClock& clock_;
    std::string ready_;
    std::vector<TimedKeys> timed_;
    struct Termination {
        double time;
        int status;
        // Time has reached it once: like the wake byte of a real signal, it wakes the waits that
        // watch the terminal, and no longer wakes the others.
        bool woke = false;
    };
    std::vector<Termination> terminations_;  // in time order
    std::vector<std::string> screens_;
    std::vector<double> screen_times_;
    unsigned long last_revision_ = ~0ul;
    int bells_ = 0;
};

}  // namespace kestovan::testing
