/*
 * Holds readings until a checksum check passes after them; the oldest held reading's time decides
 * when the next check is due.
 */
#include "module_session/reading_check.h"

#include "converter/checksum.h"

namespace kestovan {

void ReadingCheck::hold(const LiveReading& reading, double elapsed) {
    // Only the first reading after a clear sets the time, so due() measures how long the oldest
    // reading has waited.
    if (held_.empty()) first_held_ = elapsed;
    held_.push_back(reading);
}

bool ReadingCheck::due(double elapsed) const {
    return !held_.empty() && elapsed - first_held_ >= longest_unchecked_seconds;
}

void ReadingCheck::confirm(Program& p, std::vector<LiveReading>& out) {
    if (held_.empty()) return;
    checksum_check(p);
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
}

}  // namespace kestovan
