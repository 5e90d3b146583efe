/*
 * Counts each scan channel's points as end code minus start code plus one (start 3, end 7 gives
 * 5), then totals them.
 */
#include "program/scan_settings.h"

namespace kestovan {

void count_points(ProgramState& s) {
    s.scan_points_total = 0;
    for (int i = 0; i < scan_channels; ++i) {
        int codes = s.channel_codes[i];
        s.channel_points[i] = static_cast<int16_t>(end_code(codes) - start_code(codes) + 1);
        s.scan_points_total = static_cast<int16_t>(s.scan_points_total + s.channel_points[i]);
    }
}

}  // namespace kestovan
