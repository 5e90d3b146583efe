#pragma once
// The plot of a scan run as an SVG picture that any web browser opens: volts against the time
// since the start, one line per channel and control code, with axes, a legend and the settings
// in the title.

#include <string>
#include <vector>

namespace kestovan {

struct PlotPoint {
    double seconds = 0;  // since the start of the scan run
    double volts = 0;
};

struct PlotSeries {
    std::string label;              // "chan 0 code 3"
    std::vector<PlotPoint> points;  // in time order
};

struct ScanPlot {
    std::vector<std::string> title_lines;
    std::vector<PlotSeries> series;
};

// Pixel columns of the plot area; a line keeps at most two points per column.
inline constexpr int plot_columns = 880;

// The points of a line as drawn over `columns` pixel columns from `first` to `last` seconds:
// all of them when there are at most two per column, else the lowest and the highest of each
// column in their time order, so spikes stay visible on a long run.
std::vector<PlotPoint> thin_points(const std::vector<PlotPoint>& points, double first, double last,
                                   int columns);

std::string scan_plot_svg(const ScanPlot& plot);

}  // namespace kestovan
