/*
 * Resets the window's running sum to zero and its index to 1.
 */
#include "readout/statistics.h"

namespace kestovan {

void restart_statistics(ProgramState& s) {
    s.stat_sum = 0;
    s.stat_index = 1;
}

}  // namespace kestovan
