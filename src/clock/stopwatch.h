#pragma once
// How long something has gone on, on the steady clock.

namespace kestovan {

// Seconds a run has gone on, from readings of the steady clock (Clock::now): a wall clock that
// is set, or a daylight-saving change, neither ends a run early nor draws it out.
class Stopwatch {
  public:
    explicit Stopwatch(double now) : start_(now) {}
    double elapsed(double now) const { return now - start_; }

  private:
    double start_;
};

}  // namespace kestovan
