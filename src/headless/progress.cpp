/*
 * Formats and throttles the progress line. Progress stores each step and gives CommandMessages a
 * callback that reads those stored values. Its destructor removes the callback, so the callback
 * never outlives the object.
 */
#include "headless/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/number_format.h"

namespace kestovan {

namespace {

constexpr double redraw_period = 0.1;

std::string clock_text(double seconds) {
    // Negative seconds, such as the time left after the duration has passed, become 00:00:00;
    // 3725.9 s gives 01:02:05.
    auto whole = static_cast<long long>(std::max(0.0, std::floor(seconds)));
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
    return text;
}

}  // namespace

std::string progress_text(const std::string& what, std::int64_t done, double elapsed, float volts,
                          const StopOptions& stop) {
    // The rate is 0 until some time has elapsed, which also stops the count estimate from dividing
    // by zero.
    double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
    char rate_text[32];
    std::snprintf(rate_text, sizeof rate_text, "%.1f/s", rate);
    std::string text = std::to_string(done) + " " + what + ", " + rate_text + ", " +
                       clock_text(elapsed) + ", last" + masked_number("###.######", volts) + " V";
    std::optional<double> left;
    if (stop.duration_seconds) left = *stop.duration_seconds - elapsed;
    // A count wins over a duration when both are set and the rate is known: 1234 of 2000 at 17/s
    // leaves 766/17, about 45 s.
    if (stop.count && rate > 0) left = static_cast<double>(*stop.count - done) / rate;
    if (left) text += ", " + clock_text(*left) + " left";
    return text;
}

Progress::Progress(CommandMessages& messages, std::string what, const StopOptions& stop)
    : messages_(messages), what_(std::move(what)), stop_(stop) {
    messages_.set_progress_report(
        [this] { return progress_text(what_, done_, elapsed_, volts_, stop_); });
}

Progress::~Progress() {
    messages_.set_progress_report(nullptr);
}

void Progress::step(std::int64_t done, double elapsed, float volts) {
    done_ = done;
    elapsed_ = elapsed;
    volts_ = volts;
    // Values are stored even when no line is shown, so a SIGUSR1 report still gives the last step.
    if (!messages_.shows_progress()) return;
    // drawn_at_ starts at -1, so the first step always draws; later steps within 0.1 s of the last
    // draw only store their values.
    if (drawn_at_ >= 0 && elapsed - drawn_at_ < redraw_period) return;
    drawn_at_ = elapsed;
    messages_.progress(progress_text(what_, done, elapsed, volts, stop_));
}

}  // namespace kestovan
