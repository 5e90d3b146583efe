/*
 * Sets the start values a fresh ProgramState takes; apply_defaults calls dac_defaults at its end,
 * so the DAC values come last.
 */
#include "program/program_state.h"

namespace kestovan {

void dac_defaults(ProgramState& s) {
    s.dac_full_scale = 10000;
    // Derived from the full scale: 10000 / 5 gives 2000 counts per volt.
    s.dac_counts_per_volt = s.dac_full_scale / 5;
    s.dac_enable_bit = 0;
    s.PERIOD_COUNTER = 0;
    s.DAC_A_COUNTER = 1;
    s.DAC_B_COUNTER = 2;
}

void apply_defaults(ProgramState& s) {
    s.baud_request_code = 136;

    s.stat_window = 20;
    s.stat_readings.fill(0);
    s.stat_sum = 0;
    s.stat_index = 1;

    s.baud_names = {"9600", "4800", "2400", "1200", "600", "300"};
    s.channel_points.fill(0);
    s.channel_codes.fill(0);

    // Index 0 selects the first entry of baud_names, 9600.
    s.baud_index = 0;
    s.mode_option_byte = 0;

    s.scan_type_names = {"Single Channel", "Normal", "Self-Calibration"};

    s.WORD16_CODE = 0;
    s.WORD24_CODE = 128;
    s.BIPOLAR_CODE = 0;
    s.UNIPOLAR_CODE = 16;
    s.min_sample_rate = 10.0f;
    s.max_sample_rate = 1027.0f;
    s.filter_clock = 19531.25f;
    s.digital_output_code = 256;

    s.ask_scan_interval = TRUE;
    s.live_mode = TRUE;
    s.dac_init_pending = TRUE;

    dac_defaults(s);
}

}  // namespace kestovan
