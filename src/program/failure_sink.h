#pragma once
// Where an error report goes when no operator is at the screen to read it and press Q: a command
// without a terminal hands it on (to standard error) and ends its run.

#include <optional>
#include <string>
#include <vector>

#include "clock/clock.h"

namespace kestovan {

// An error report, as the screen shows it and in its parts.
struct FailureReport {
    std::string message;                  // error_text, as set (most begin with a blank)
    std::string buffer_full;              // " receive buffer full: N bytes lost", or ""
    CivilTime time;                       // when the report began
    std::string waiting;                  // the count line: " 3  byte(s) in input buffer"
    std::vector<std::string> byte_lines;  // the listing of the bytes that were waiting
    // The two lines on the last byte ("Last received byte may have been an error code.", "The
    // last byte was 7  ..."), only when a byte was received: a missing byte reads as 0.
    std::vector<std::string> last_byte_lines;
    std::string port_name;  // "COM1:"
    std::string device;     // "/dev/ttyUSB0", or "" for none
    std::string baud;       // the selected rate, "9600"
    // The whole report as the screen shows it, down to its prompt.
    std::vector<std::string> lines;
};

class FailureSink {
  public:
    virtual ~FailureSink() = default;
    // The report; report_error then throws FailureReported.
    virtual void report_failure(const FailureReport& report) = 0;
};

}  // namespace kestovan
