/*
 * Plays a key script and termination signals against a VirtualClock and records what the program
 * shows. As a participant of the clock it reports the earliest pending key time or unreached
 * termination, so a sleep wakes there. read_keys then throws any termination that is due, before
 * handing over every key due by the clock's time.
 */
#include "support/virtual_terminal.h"

#include <algorithm>

namespace kestovan::testing {

namespace {
constexpr size_t screens_kept = 4000;
}

void VirtualTerminal::press_at(double absolute_time, const std::string& keys) {
    timed_.push_back({absolute_time, keys});
    // A stable sort keeps keys scripted for the same moment in the order they were pressed.
    std::stable_sort(timed_.begin(), timed_.end(),
                     [](const TimedKeys& a, const TimedKeys& b) { return a.time < b.time; });
}

void VirtualTerminal::terminate_at(double absolute_time, int status) {
    terminations_.push_back({absolute_time, status});
    std::stable_sort(terminations_.begin(), terminations_.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
}

void VirtualTerminal::present(const Screen& screen) {
    // A screen whose revision is unchanged is not even turned into text.
    if (screen.revision() == last_revision_) return;
    last_revision_ = screen.revision();
    std::string text = screen.text();
    if (!screens_.empty() && screens_.back() == text) return;
    if (screens_.size() >= screens_kept) {
        screens_.erase(screens_.begin());
        screen_times_.erase(screen_times_.begin());
    }
    screens_.push_back(std::move(text));
    screen_times_.push_back(clock_.absolute());
}

void VirtualTerminal::read_keys(std::string& keys) {
    if (!terminations_.empty() && terminations_.front().time <= clock_.absolute()) {
        int status = terminations_.front().status;
        terminations_.erase(terminations_.begin());
        throw TerminateRequest{status};
    }
    while (!timed_.empty() && timed_.front().time <= clock_.absolute()) {
        ready_ += timed_.front().keys;
        timed_.erase(timed_.begin());
    }
    keys += ready_;
    ready_.clear();
}

// A termination that time has reached is left out, so the clock does not stop at it again while it
// waits for read_keys.
double VirtualTerminal::next_event_time() const {
    double keys = timed_.empty() ? never : timed_.front().time;
    double signal = never;
    for (const Termination& t : terminations_)
        if (!t.woke) {
            signal = t.time;
            break;
        }
    return std::min(keys, signal);
}

void VirtualTerminal::advance_to(double t) {
    for (Termination& termination : terminations_)
        if (termination.time <= t) termination.woke = true;
}

bool VirtualTerminal::showed(const std::string& text) const {
    return std::any_of(screens_.begin(), screens_.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
}

}  // namespace kestovan::testing
