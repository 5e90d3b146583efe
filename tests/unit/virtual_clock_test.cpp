#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <string>

namespace kestovan::testing {
namespace {

// A participant whose next event is always now: it never lets time move on.
struct AlwaysDue : VirtualClock::Participant {
    explicit AlwaysDue(VirtualClock& clock) : clock_(clock) {}
    double next_event_time() const override { return clock_.absolute(); }
    void advance_to(double) override {}
    VirtualClock& clock_;
};

// How a run of `count` sleeps of `seconds` ends: "" when all returned, else the error's text.
std::string run_of_sleeps(VirtualClock& clock, long count, double seconds) {
    try {
        for (long i = 0; i < count; ++i) clock.sleep(seconds, {});
    } catch (const SpinningWait& e) {
        return e.what();
    }
    return "";
}

TEST(VirtualClockSpin, AZeroSleepNowAndThenIsAllowed) {
    VirtualClock clock;
    clock.schedule(clock.absolute() + 1000, [] {});
    double start = clock.absolute();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(run_of_sleeps(clock, VirtualClock::spin_limit, 0), "") << round;
        EXPECT_EQ(clock.absolute(), start + round * 0.5);
        clock.sleep(0.5, {});  // time moves: the count starts again
    }
}

TEST(VirtualClockSpin, SleepsThatCannotMoveTimeFailOnceTheyRepeat) {
    struct Case {
        const char* what;
        double seconds;
        bool event_always_due;
    };
    for (Case c : {Case{"zero sleeps", 0, false}, Case{"an event due now, for ever", 1, true}}) {
        SCOPED_TRACE(c.what);
        VirtualClock clock;
        AlwaysDue stuck(clock);
        if (c.event_always_due) clock.add(stuck);
        clock.schedule(clock.absolute() + 1000, [] {});
        double start = clock.absolute();
        std::string failure = run_of_sleeps(clock, VirtualClock::spin_limit + 1, c.seconds);
        EXPECT_NE(failure.find("the program spins: 1001 sleeps in a row"), std::string::npos)
            << failure;
        EXPECT_EQ(clock.absolute(), start);
    }
}

}  // namespace
}  // namespace kestovan::testing
