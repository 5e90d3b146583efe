/*
 * Reduces scan readings to a bounded set of plot points. add sorts readings by channel and control
 * code into Lines, in the order each pair first appears. Each Line bins its points into time spans
 * and keeps each span's low and high point. plot returns every line's points. A point's time comes
 * from its scan number, so scan 1 lies at 0 seconds and scan 3 at twice the interval.
 */
#include "record/plot_lines.h"

#include <cmath>

#include "record/record_text.h"

namespace kestovan {

namespace {
constexpr size_t most_spans = 2 * plot_columns;
}  // namespace

void PlotLines::Line::add(PlotPoint point, double first_width) {
    // The first point fixes the origin and the width. A non-positive interval falls back to a
    // width of 1 second.
    if (width_ == 0) {
        origin_ = point.seconds;
        width_ = first_width > 0 ? first_width : 1;
    }
    auto span_of = [&] {
        // A point before the origin is clamped into span 0.
        return static_cast<size_t>(std::max(0.0, std::floor((point.seconds - origin_) / width_)));
    };
    while (span_of() >= most_spans) widen();
    size_t k = span_of();
    if (k >= spans_.size()) spans_.resize(k + 1);
    Span& s = spans_[k];
    if (!s.used) {
        s = {point, point, true};
        return;
    }
    // Of equal lows the first is kept, of equal highs the last: a flat stretch still spans
    // its time.
    if (point.volts < s.low.volts) s.low = point;
    if (point.volts >= s.high.volts) s.high = point;
}

// Two neighbouring spans become one of twice the width, keeping the lowest and the highest.
void PlotLines::Line::widen() {
    // Span i moves to i/2, so spans 4 and 5 become span 2, and an odd count rounds up.
    std::vector<Span> merged((spans_.size() + 1) / 2);
    for (size_t i = 0; i < spans_.size(); ++i) {
        const Span& from = spans_[i];
        if (!from.used) continue;
        Span& to = merged[i / 2];
        if (!to.used) {
            to = from;
            continue;
        }
        if (from.low.volts < to.low.volts) to.low = from.low;
        if (from.high.volts >= to.high.volts) to.high = from.high;
    }
    spans_ = std::move(merged);
    width_ *= 2;
}

std::vector<PlotPoint> PlotLines::Line::points() const {
    std::vector<PlotPoint> out;
    for (const Span& s : spans_) {
        if (!s.used) continue;
        // The earlier of low and high comes first. A span whose low and high are the same point
        // gives one point.
        bool low_first = s.low.seconds <= s.high.seconds;
        out.push_back(low_first ? s.low : s.high);
        if (s.low.seconds != s.high.seconds || s.low.volts != s.high.volts)
            out.push_back(low_first ? s.high : s.low);
    }
    return out;
}

void PlotLines::add(const std::vector<ScanReading>& readings, double interval) {
    for (const ScanReading& r : readings) {
        if (r.scan != last_scan_) {
            last_scan_ = r.scan;
            ++scans_;
        }
        if (r.kind != ScanReading::Kind::reading) continue;
        auto [it, added] = line_of_.emplace(std::pair{r.channel, r.control_code}, lines_.size());
        if (added)
            lines_.emplace_back(
                "chan " + csv_number(r.channel) + " code " + csv_number(r.control_code), Line{});
        lines_[it->second].second.add({(r.scan - 1) * interval, r.volts}, interval);
    }
}

ScanPlot PlotLines::plot(std::vector<std::string> title_lines) const {
    ScanPlot plot;
    plot.title_lines = std::move(title_lines);
    for (const auto& [label, line] : lines_) plot.series.push_back({label, line.points()});
    return plot;
}

}  // namespace kestovan
