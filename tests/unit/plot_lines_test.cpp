// The lines of a streamed scan's plot stay small however long the run, and keep its spikes.

#include "record/plot_lines.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestovan {
namespace {

// Builds one scan: an offset calibration reading, which the plot leaves out, and a reading
// labelled chan 2 code 5 that carries the given volts.
std::vector<ScanReading> scan(int number, float volts) {
    return {{number, ScanReading::Kind::offset_cal, 0, 0, 0, 9},
            {number, ScanReading::Kind::reading, 2, 5, 0, volts}};
}

TEST(PlotLines, AShortRunKeepsEveryPointAndALongOneItsExtremesInBoundedMemory) {
    struct Case {
        int scans;
        size_t most_points;
    } cases[] = {{10, 10}, {1760, 1760}, {200000, 2 * 2 * plot_columns}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scans);
        PlotLines lines;
        // One scan two thirds through the run carries a spike of 4.5 against 1.0 elsewhere, so
        // thinning the points must keep it.
        int spike = c.scans * 2 / 3;
        // A point's time is (n - 1) * 0.5. So for 200000 scans the spike at n = 133333 sits at
        // 66666 seconds.
        for (int n = 1; n <= c.scans; ++n) lines.add(scan(n, n == spike ? 4.5f : 1.0f), 0.5);
        EXPECT_EQ(lines.scans(), c.scans);
        ScanPlot plot = lines.plot({"title"});
        ASSERT_EQ(plot.series.size(), 1u) << "calibration readings are not plotted";
        EXPECT_EQ(plot.series[0].label, "chan 2 code 5");
        const std::vector<PlotPoint>& points = plot.series[0].points;
        EXPECT_LE(points.size(), c.most_points);
        if (c.scans <= 1760) {
            EXPECT_EQ(points.size(), static_cast<size_t>(c.scans));
        }
        auto top = std::max_element(
            points.begin(), points.end(),
            [](const PlotPoint& a, const PlotPoint& b) { return a.volts < b.volts; });
        EXPECT_EQ(top->volts, 4.5f);
        EXPECT_DOUBLE_EQ(top->seconds, (spike - 1) * 0.5);
        EXPECT_TRUE(std::is_sorted(
            points.begin(), points.end(),
            [](const PlotPoint& a, const PlotPoint& b) { return a.seconds < b.seconds; }));
        // The last scan's point is kept, so the plot still reaches the end of the run.
        EXPECT_DOUBLE_EQ(points.back().seconds, (c.scans - 1) * 0.5);
    }
}

}  // namespace
}  // namespace kestovan
