#pragma once
// The lines of a scan run's plot taken scan by scan in bounded memory, for a run that may go on
// for days: each line keeps the lowest and the highest point of each of at most
// 2 x plot_columns spans of time. The spans start one scan interval wide and double in width
// (neighbours merged) whenever the run outgrows them, so a week of scans plots like a minute and
// a spike stays visible.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "record/scan_plot.h"
#include "record/scan_record.h"

namespace kestovan {

class PlotLines {
  public:
    // The readings of whole scans, `interval` seconds apart from scan 1.
    void add(const std::vector<ScanReading>& readings, double interval);
    // The plot with `title_lines`; its lines in the order they first had a point.
    ScanPlot plot(std::vector<std::string> title_lines) const;
    // Scans taken since the last clear().
    int scans() const { return scans_; }
    void clear() { *this = PlotLines(); }

  private:
    class Line {
      public:
        void add(PlotPoint point, double first_width);
        std::vector<PlotPoint> points() const;

      private:
        struct Span {
            PlotPoint low, high;
            bool used = false;
        };
        void widen();

        double origin_ = 0;
        double width_ = 0;
        std::vector<Span> spans_;
    };

    std::map<std::pair<int, int>, size_t> line_of_;  // channel and control code
    std::vector<std::pair<std::string, Line>> lines_;
    int scans_ = 0;
    int last_scan_ = 0;
};

}  // namespace kestovan
