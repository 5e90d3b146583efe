#pragma once
// Somewhere to keep the whole text of an error report that the screen cannot show in full (a
// file beside the records, while the program records). The top decides whether there is one.

#include <optional>
#include <string>
#include <string_view>

#include "clock/clock.h"

namespace kestovan {

class ReportKeeper {
  public:
    virtual ~ReportKeeper() = default;
    // Keeps `text`, a report of time `t`, whole: the name it is kept under, or nothing when it
    // could not be kept.
    virtual std::optional<std::string> keep_report(const CivilTime& t, std::string_view text) = 0;
};

}  // namespace kestovan
