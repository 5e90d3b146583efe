/*
 * Keeps the readings that CheckedReadings hands over through hold(), converting each count to
 * volts with a UTC stamp. They are moved to the output on release() once a checksum confirms them,
 * or dropped by discard().
 */
#include "module_session/live_readings.h"

#include "converter/conversion.h"
#include "module_session/utc_time.h"

namespace kestovan {

void LiveReadings::take(const ReadingRequest& request) {
    readings_.run({request.count, request.seconds});
}

void LiveReadings::hold(Program& p, const TakenReading& reading) {
    count_to_volts(p);
    held_.push_back({utc_nanoseconds(reading.t), static_cast<uint8_t>(p.channel),
                     static_cast<uint32_t>(p.reading_count), p.reading_volts});
}

void LiveReadings::release() {
    out_.insert(out_.end(), held_.begin(), held_.end());
    held_.clear();
}

}  // namespace kestovan
