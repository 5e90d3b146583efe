/*
 * Draws a scan run as one SVG text. The time and voltage ranges are found over all series and
 * mapped onto a fixed plot area. A grey grid of 1-2-5 ticks is laid under the frame and axis
 * labels. Each series then becomes a polyline with a legend entry. thin_points bounds each
 * polyline to two points per plot column, and all title and label text goes through xml_text.
 */
#include "record/scan_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "record/record_text.h"

namespace kestovan {

namespace {

constexpr double svg_width = 1200;
constexpr double plot_left = 90;
constexpr double plot_width = plot_columns;
constexpr double plot_height = 440;
constexpr double legend_left = plot_left + plot_width + 20;
constexpr double legend_row = 16;
constexpr double title_row = 18;
constexpr int wanted_ticks = 6;

// Series i gets colours[i % 10] and dashes[(i / 10) % 4], so 40 series pass before a style
// repeats.
constexpr std::array<const char*, 10> colours = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                                 "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
                                                 "#bcbd22", "#17becf"};
// Lines beyond the tenth repeat a colour with a dash pattern of their own.
constexpr std::array<const char*, 4> dashes = {"", "8 4", "2 3", "8 3 2 3"};

// Escapes the characters that would break element text or a double-quoted attribute.
std::string xml_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string px(double value) {
    return fixed_text(value, 2);
}

struct Range {
    double low, high;
    double span() const { return high - low; }
};

// A step of 1, 2 or 5 times a power of ten that gives about `wanted_ticks` ticks.
double tick_step(const Range& r) {
    // For a span of 5.25 V: raw is 0.875, power is 0.1 and fraction is 8.75, so nice becomes 10
    // and the step is 1.0.
    double raw = r.span() / wanted_ticks;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    double fraction = raw / power;
    double nice = fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10;
    return nice * power;
}

int tick_decimals(double step) {
    // Decimals needed to show the step: 0.5 gives 1 and 2 gives 0. The 1e-9 stops a log10 that
    // rounds just below a whole number from asking for one decimal more.
    return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

std::vector<double> ticks(const Range& r, double step) {
    // Ticks are the whole multiples of step from low to high, and the 1e-9 slack keeps an end that
    // lands on a multiple after rounding. For -0.27..5.52 V with step 1, k starts at ceil(-0.27),
    // which is -0, and the ticks are 0 to 5.
    std::vector<double> out;
    for (double k = std::ceil(r.low / step - 1e-9); k * step <= r.high + step * 1e-9; k += 1)
        out.push_back(k * step + 0.0);  // + 0.0: no tick reads "-0"
    return out;
}

}  // namespace

std::vector<PlotPoint> thin_points(const std::vector<PlotPoint>& points, double first, double last,
                                   int columns) {
    // Short series pass through unchanged. Otherwise each column gives its lowest and highest
    // point, in their time order, or one point when they are the same.
    if (points.size() <= 2 * static_cast<size_t>(columns)) return points;
    // A zero or reversed span counts as 1 s so the column division stays finite.
    double span = last > first ? last - first : 1;
    std::vector<PlotPoint> out;
    size_t low = 0, high = 0;
    int current = -1;
    auto keep = [&] {
        if (current < 0) return;
        out.push_back(points[std::min(low, high)]);
        if (low != high) out.push_back(points[std::max(low, high)]);
    };
    for (size_t i = 0; i < points.size(); ++i) {
        double place = (points[i].seconds - first) / span * columns;
        int column = std::clamp(static_cast<int>(std::floor(place)), 0, columns - 1);
        // A column's pair is emitted when a point falls in another column; the last column is
        // emitted after the loop.
        if (column != current) {
            keep();
            current = column;
            low = high = i;
        } else if (points[i].volts < points[low].volts) {
            low = i;
        } else if (points[i].volts > points[high].volts) {
            high = i;
        }
    }
    keep();
    return out;
}

std::string scan_plot_svg(const ScanPlot& plot) {
    Range time{0, 0};
    // Volts start as an inverted range so the first point sets both ends; time always starts at 0.
    Range volts{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    bool any = false;
    for (const PlotSeries& s : plot.series) {
        for (const PlotPoint& p : s.points) {
            any = true;
            time.high = std::max(time.high, p.seconds);
            volts.low = std::min(volts.low, p.volts);
            volts.high = std::max(volts.high, p.volts);
        }
    }
    // These fallbacks keep both spans positive. No points give 0..1 s and 0..5 V, and one flat
    // level v gives v-0.5..v+0.5 V.
    if (time.high <= 0) time.high = 1;
    if (!any) volts = {0, 5};
    if (volts.span() <= 0) volts = {volts.low - 0.5, volts.high + 0.5};
    // 5% headroom on each side: 0..5 V becomes -0.25..5.25 V.
    double margin = volts.span() * 0.05;
    volts = {volts.low - margin, volts.high + margin};

    // With two title lines and three series: top is 72, bottom is 512, and height is max(572,
    // 140), which is 572.
    double top = 20 + title_row * static_cast<double>(plot.title_lines.size()) + 16;
    double bottom = top + plot_height;
    double legend_bottom = top + legend_row * static_cast<double>(plot.series.size());
    double height = std::max(bottom + 60, legend_bottom + 20);
    auto x_of = [&](double t) { return plot_left + (t - time.low) / time.span() * plot_width; };
    auto y_of = [&](double v) { return bottom - (v - volts.low) / volts.span() * plot_height; };

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(svg_width) + "\" height=\"" +
           px(height) + "\" viewBox=\"0 0 " + px(svg_width) + " " + px(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    for (size_t i = 0; i < plot.title_lines.size(); ++i)
        svg += "<text x=\"" + px(svg_width / 2) + "\" y=\"" + px(20 + title_row * (i + 1)) +
               "\" text-anchor=\"middle\" font-size=\"14\">" + xml_text(plot.title_lines[i]) +
               "</text>\n";

    svg += "<g stroke=\"#dddddd\">\n";
    double time_step = tick_step(time), volt_step = tick_step(volts);
    // Labels are collected apart and added after the grid group closes, so they do not take its
    // grey stroke.
    std::string labels;
    for (double t : ticks(time, time_step)) {
        svg += "<line x1=\"" + px(x_of(t)) + "\" y1=\"" + px(top) + "\" x2=\"" + px(x_of(t)) +
               "\" y2=\"" + px(bottom) + "\"/>\n";
        labels += "<text x=\"" + px(x_of(t)) + "\" y=\"" + px(bottom + 16) +
                  "\" text-anchor=\"middle\">" + fixed_text(t, tick_decimals(time_step)) +
                  "</text>\n";
    }
    for (double v : ticks(volts, volt_step)) {
        svg += "<line x1=\"" + px(plot_left) + "\" y1=\"" + px(y_of(v)) + "\" x2=\"" +
               px(plot_left + plot_width) + "\" y2=\"" + px(y_of(v)) + "\"/>\n";
        labels += "<text x=\"" + px(plot_left - 6) + "\" y=\"" + px(y_of(v) + 4) +
                  "\" text-anchor=\"end\">" + fixed_text(v, tick_decimals(volt_step)) + "</text>\n";
    }
    svg += "</g>\n";
    svg += "<rect x=\"" + px(plot_left) + "\" y=\"" + px(top) + "\" width=\"" + px(plot_width) +
           "\" height=\"" + px(plot_height) + "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += labels;
    svg += "<text x=\"" + px(plot_left + plot_width / 2) + "\" y=\"" + px(bottom + 40) +
           "\" text-anchor=\"middle\">time since start (s)</text>\n";
    svg += "<text transform=\"translate(24 " + px(top + plot_height / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">volts (V)</text>\n";
    if (!any)
        svg += "<text x=\"" + px(plot_left + plot_width / 2) + "\" y=\"" +
               px(top + plot_height / 2) +
               "\" text-anchor=\"middle\">no whole scan was received</text>\n";

    for (size_t i = 0; i < plot.series.size(); ++i) {
        const PlotSeries& s = plot.series[i];
        // One style string draws both the series and its legend sample, so the two always match.
        std::string style = std::string("fill=\"none\" stroke=\"") + colours[i % colours.size()] +
                            "\" stroke-width=\"1.5\"";
        const char* dash = dashes[(i / colours.size()) % dashes.size()];
        if (*dash) style += std::string(" stroke-dasharray=\"") + dash + "\"";
        std::string points;
        // Thinning uses the plot's common time range, so its columns line up with x_of for every
        // series.
        for (const PlotPoint& p : thin_points(s.points, time.low, time.high, plot_columns))
            points += (points.empty() ? "" : " ") + px(x_of(p.seconds)) + "," + px(y_of(p.volts));
        svg += "<polyline " + style + " points=\"" + points + "\"><title>" + xml_text(s.label) +
               "</title></polyline>\n";
        // A line of one point draws nothing: a dot shows it.
        if (s.points.size() == 1)
            svg += "<circle cx=\"" + px(x_of(s.points[0].seconds)) + "\" cy=\"" +
                   px(y_of(s.points[0].volts)) + "\" r=\"3\" fill=\"" +
                   colours[i % colours.size()] + "\"/>\n";
        double y = top + legend_row * static_cast<double>(i) + 8;
        svg += "<line x1=\"" + px(legend_left) + "\" y1=\"" + px(y) + "\" x2=\"" +
               px(legend_left + 28) + "\" y2=\"" + px(y) + "\" " + style + "/>\n";
        svg += "<text x=\"" + px(legend_left + 34) + "\" y=\"" + px(y + 4) + "\">" +
               xml_text(s.label) + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace kestovan
