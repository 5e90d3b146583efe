/*
 * Turns each new count into volts, running extremes and window noise, with evaluate_reading
 * calling these in order. Readings fill stat_readings from index 1 until a full window yields a
 * deviation.
 */
#include "converter/statistics.h"

#include <cmath>

#include "converter/conversion.h"

namespace kestovan {

void track_max_min(ProgramState& s) {
    // The negated >= means a NaN on either side makes reading_volts the maximum.
    if (!(s.volts_max >= s.reading_volts)) s.volts_max = s.reading_volts;
    if (s.volts_min > s.reading_volts) s.volts_min = s.reading_volts;
}

void reset_max_min(ProgramState& s) {
    s.volts_max = -5.0f;
    s.volts_min = 5.0f;
}

void update_statistics(ProgramState& s) {
    int index = static_cast<int>(s.stat_index);
    s.stat_readings[index] = s.reading_count;
    s.stat_sum += s.reading_count;
    if (s.stat_index != s.stat_window) {
        s.stat_index += 1;
        return;
    }
    s.stat_deviation = 0;
    // From here stat_sum holds the window's mean, which the deviation loop subtracts from each
    // reading.
    s.stat_sum = s.stat_sum / s.stat_window;
    int window = static_cast<int>(s.stat_window);
    for (int i = 1; i <= window; ++i) {
        double difference = s.stat_sum - s.stat_readings[i];
        // The sum of squares is kept in single precision; the noise shown follows its rounding.
        s.stat_deviation = static_cast<float>(s.stat_deviation + difference * difference);
    }
    s.stat_deviation = std::sqrt(s.stat_deviation / (s.stat_window - 1));
    restart_statistics(s);
}

void restart_statistics(ProgramState& s) {
    s.stat_sum = 0;
    s.stat_index = 1;
}

void compute_noise_bits(ProgramState& s) {
    s.noise_bits = 0;
    // Halves until below 1: a deviation of 5 gives 5, 2.5 and 1.25, so 3 bits, and anything under
    // 1 gives 0.
    for (float x = s.stat_deviation; x >= 1; x *= 0.5f) s.noise_bits += 1;
}

void evaluate_reading(ProgramState& s) {
    count_to_volts(s);
    track_max_min(s);
    update_statistics(s);
    compute_noise_bits(s);
}

}  // namespace kestovan
