#include "clock/stopwatch.h"

namespace kestovan {

namespace {
constexpr double seconds_per_day = 86400;
}  // namespace

double Stopwatch::elapsed(double now) {
    double step = now - last_;
    // A time of day below the last one means midnight has passed.
    if (step < 0) step += seconds_per_day;
    elapsed_ += step;
    last_ = now;
    return elapsed_;
}

}  // namespace kestovan
