#pragma once
// The progress line of a run without a screen: how many readings or scans so far, their rate,
// the time run, the last volts, and the time left when the end is known. Drawn at most ten times
// a second, and only where standard error can show it; and on request (SIGUSR1) one line of its
// own wherever standard error goes.

#include <cstdint>
#include <string>

#include "cli/command_line.h"
#include "headless/command_messages.h"

namespace kestovan {

class Progress {
  public:
    // `what` names the things counted ("readings", "scans").
    // While it lives, it answers the requests for a progress line (SIGUSR1) with its last step.
    Progress(CommandMessages& messages, std::string what, const StopOptions& stop);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` so far after `elapsed` seconds, the last of them `volts`.
    void step(std::int64_t done, double elapsed, float volts);

  private:
    CommandMessages& messages_;
    std::string what_;
    StopOptions stop_;
    double drawn_at_ = -1;
    std::int64_t done_ = 0;
    double elapsed_ = 0;
    float volts_ = 0;
};

// "1234 readings, 172.3/s, 00:01:12, last -0.000000 V, 00:00:48 left".
std::string progress_text(const std::string& what, std::int64_t done, double elapsed, float volts,
                          const StopOptions& stop);

}  // namespace kestovan
