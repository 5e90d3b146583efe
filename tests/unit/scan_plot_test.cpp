/*
 * Checks the scan plot. thin_points cuts a long line down to at most two points per column while
 * keeping each column's lowest and highest. scan_plot_svg turns titled series into well-formed SVG
 * with one polyline per series, escaped title text and labelled axes.
 */
#include "record/scan_plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/xml_check.h"

namespace kestovan {
namespace {

// n points a fixed time apart: a slow sine around 2.5 V, plus a 2 V spike at point 77777 when n
// reaches that far.
std::vector<PlotPoint> wave(int n, double seconds_apart) {
    std::vector<PlotPoint> points;
    for (int i = 0; i < n; ++i)
        points.push_back({i * seconds_apart, 2.5 + 2 * std::sin(i * 0.001) + (i == 77777 ? 2 : 0)});
    return points;
}

TEST(ScanPlot, ShortLinesKeepEveryPoint) {
    // Two points per column is still short enough for the line to be kept whole.
    std::vector<PlotPoint> points = wave(2 * plot_columns, 1);
    std::vector<PlotPoint> kept = thin_points(points, 0, points.back().seconds, plot_columns);
    ASSERT_EQ(kept.size(), points.size());
}

TEST(ScanPlot, LongLinesKeepTheLowestAndHighestOfEachColumnInTimeOrder) {
    std::vector<PlotPoint> points = wave(100000, 0.1);
    double last = points.back().seconds;
    // 100000 points over 9999.9 s put many points in each column, so this line is thinned.
    std::vector<PlotPoint> kept = thin_points(points, 0, last, plot_columns);
    EXPECT_LE(kept.size(), 2u * plot_columns);
    EXPECT_GE(kept.size(), static_cast<size_t>(plot_columns));
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(),
                               [](auto& a, auto& b) { return a.seconds < b.seconds; }));
    // The spike and both ends of the range survive.
    auto by_volts = [](auto& a, auto& b) { return a.volts < b.volts; };
    // The spike at point 77777 is the highest value and must survive thinning.
    EXPECT_EQ(std::max_element(kept.begin(), kept.end(), by_volts)->volts,
              std::max_element(points.begin(), points.end(), by_volts)->volts);
    EXPECT_EQ(std::min_element(kept.begin(), kept.end(), by_volts)->volts,
              std::min_element(points.begin(), points.end(), by_volts)->volts);
    EXPECT_EQ(kept.front().seconds, 0);
}

TEST(ScanPlot, IsWellFormedWithOneLinePerSeriesAndTheSettingsInTheTitle) {
    ScanPlot plot;
    plot.title_lines = {"Normal scan <4 scans> & more", "gain 1, unipolar"};
    plot.series = {{"chan 0 code 2", wave(5000, 0.5)},
                   {"chan 0 code 3", {{0, 1.0}, {1, 1.5}}},
                   {"chan 3 code 7", {{0, 4.0}}}};
    std::string svg = scan_plot_svg(plot);
    testing::XmlSummary xml = testing::check_xml(svg);
    ASSERT_EQ(xml.error, "");
    EXPECT_EQ(xml.root, "svg");
    EXPECT_EQ(xml.elements["polyline"], 3);
    EXPECT_NE(svg.find("Normal scan &lt;4 scans&gt; &amp; more"), std::string::npos);
    EXPECT_NE(svg.find(">chan 3 code 7</text>"), std::string::npos);
    EXPECT_NE(svg.find("time since start (s)"), std::string::npos);
    EXPECT_NE(svg.find("volts (V)"), std::string::npos);
    // No tick label may read as negative zero.
    EXPECT_EQ(svg.find(">-0<"), std::string::npos);
    // The long line is thinned to the plot's columns.
    size_t first = svg.find("points=\"");
    size_t end = svg.find('"', first + 8);
    long points = std::count(svg.begin() + first, svg.begin() + end, ',');
    EXPECT_LE(points, 2 * plot_columns);
}

TEST(ScanPlot, NoDataStillGivesAPicture) {
    ScanPlot plot;
    plot.title_lines = {"Normal scan"};
    testing::XmlSummary xml = testing::check_xml(scan_plot_svg(plot));
    EXPECT_EQ(xml.error, "");
    // With no series the picture still parses, and no line is drawn.
    EXPECT_EQ(xml.elements["polyline"], 0);
}

}  // namespace
}  // namespace kestovan
