// The live readout while the wall clock is stepped back or forward, changes to or from summer
// time, or passes midnight: its reply waits keep their lengths, so the readings go on at the
// converter's pace with no time-out, and the recorded rows carry the wall clock's time of each.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "record/recorder.h"
#include "scenario/clock_scenario.h"
#include "support/memory_store.h"

namespace kestovan::testing {
namespace {

class ReadoutAcrossTheChange : public ::testing::TestWithParam<WallClockChange> {};

TEST_P(ReadoutAcrossTheChange, ReadingsGoOnAtTheirPaceAndTheRecordedRowsFollowTheWallClock) {
    Readout r;
    MemoryStore store;
    Recorder recorder(store);
    attach_recorder(r.p, recorder);
    WallClock wall(r.m.clock, GetParam(), 10);
    r.m.stop_when([&] { return r.m.clock.absolute() >= wall.change_at + 10; });
    ASSERT_EQ(r.run(), TestMachine::Ended::waiting_for_keys);
    recorder.close_all();

    EXPECT_EQ(r.m.screen_text().find("chars received"), std::string::npos) << r.m.screen_text();
    EXPECT_NE(r.m.row(1).find("COUNT"), std::string::npos) << "still the readout";
    std::vector<Readout::Request> requests = r.requests();
    ASSERT_GT(requests.size(), 100u);
    EXPECT_LT(requests.front().sent, wall.change_at);
    EXPECT_GT(requests.back().sent, wall.change_at + 9);
    double longest_gap = 0;
    for (size_t i = 1; i < requests.size(); ++i)
        longest_gap = std::max(longest_gap, requests[i].sent - requests[i - 1].sent);
    EXPECT_LT(longest_gap, 0.5) << "a request held back";

    ASSERT_EQ(store.files().size(), 1u);
    std::vector<std::vector<std::string>> rows = data_rows(store.files().begin()->second.content);
    EXPECT_GE(rows.size() + 1, requests.size());
    expect_stamped_as_they_came_in(rows, r.m, wall);
}

INSTANTIATE_TEST_SUITE_P(WallClockChanges, ReadoutAcrossTheChange,
                         ::testing::ValuesIn(wall_clock_changes()), change_name);

}  // namespace
}  // namespace kestovan::testing
