#pragma once
// How long something has gone on, from readings of the time of day.

namespace kestovan {

// Seconds a run has gone on, across midnight (the program's clock is a time of day).
class Stopwatch {
  public:
    explicit Stopwatch(double now) : last_(now) {}
    double elapsed(double now);

  private:
    double last_;
    double elapsed_ = 0;
};

}  // namespace kestovan
