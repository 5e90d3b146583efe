#pragma once
// Where an error report goes when no operator is at the screen to read it and press Q: a command
// without a terminal hands it on (to standard error) and ends its run.

#include <string>
#include <vector>

namespace kestovan {

class FailureSink {
  public:
    virtual ~FailureSink() = default;
    // The report's lines, as the screen would show them above its prompt. report_error then
    // throws FailureReported.
    virtual void report_failure(const std::vector<std::string>& lines) = 0;
};

}  // namespace kestovan
