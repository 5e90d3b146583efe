#pragma once
// Readings of the live channel taken back to back, as the live readout takes them but without its
// screen: the next request goes out as soon as a reply is in, and the reply is evaluated while the
// module converts.

#include <vector>

#include "module_session/live_reading.h"
#include "module_session/reading_check.h"
#include "program/program.h"

namespace kestovan {

// Takes the readings `request` asks for into `out`, each only once a checksum check covers it.
// `conversion_pending` is true exactly while a request is under way, so a stop knows what to
// withdraw.
void take_readings(Program& p, const ReadingRequest& request, std::vector<LiveReading>& out,
                   bool& conversion_pending);

}  // namespace kestovan
