#pragma once
// ProgramState: the one record of fields that every operation of the program reads and writes.
// "int" fields are 16-bit, "single" fields are float (several results depend on that rounding),
// flags are int16_t holding TRUE (-1) or FALSE (0). A restart replaces the whole record by a
// fresh one, then apply_defaults() sets the start values again.

#include <array>
#include <cstdint>
#include <string>

namespace kestovan {

inline constexpr int16_t TRUE = -1;
inline constexpr int16_t FALSE = 0;

struct ProgramState {
    // Program shell and console
    std::string key;
    float entry_value = 0;
    int16_t serial_check_requested = FALSE;
    float loop_i = 0;
    std::string error_text;
    float report_byte_count = 0;

    // Serial port and link
    std::string port_name;
    int16_t baud_index = 0;
    std::array<std::string, 6> baud_names{};
    int16_t input_buffer_size = 0;
    std::string com_open_string;
    int16_t cmd_code = 0, cmd_data = 0, tx_checksum = 0;
    int16_t rx_byte = 0, rx_checksum = 0, expected_bytes = 0;
    float reply_timeout = 0, timer_mark = 0;
    int16_t wait_aborted = FALSE, spinner_enabled = FALSE;
    std::string spinner_char;
    float uart_register_port = 0;
    // While TRUE (during a sign-on) a failing port is reopened at 300 baud instead of reported.
    int16_t port_recovery_armed = FALSE;
    // The cause, "COM1: (/dev/ttyS0): ...", while the recovery cannot reopen the port; else "".
    std::string port_trouble;
    // TRUE when rx_byte holds a byte that came from the module, FALSE when the last read found
    // none and left 0 there: a report names no "last byte" the module never sent.
    int16_t rx_byte_received = FALSE;

    // Sign-on
    int16_t baud_request_code = 0;
    int16_t mode_option_byte = 0;
    int16_t live_mode = FALSE;
    int16_t dac_init_pending = FALSE;
    int16_t sign_on_attempts = 0, probe_byte = 0;
    int16_t mode_registers_ok = FALSE;
    // TRUE from the probe's answer until the sign-on ends: the module may have left its start
    // state (rate request, echo phase, mode registers), where the reset byte alone is no reset.
    int16_t sign_on_contact = FALSE;

    // Serial check
    float check_bytes_sent = 0, check_errors = 0;

    // Converter settings
    int16_t channel = 0;
    int16_t gain = 0;
    int16_t standby = 0;
    int16_t word_length_code = 0;
    int16_t bytes_per_reading = 0, word_bits = 0;
    int16_t polarity_code = 0;
    float sample_rate = 0;
    int16_t averaging_exponent = 0, averaging_aux = 0;
    float averaging_factor = 0;
    int16_t dac_enable_bit = 0;
    float filter_delay = 0;
    int16_t control_reg_high = 0, control_reg_mid = 0, control_reg_low = 0;
    int16_t recalibration_due = FALSE;
    int16_t WORD16_CODE = 0, WORD24_CODE = 0, BIPOLAR_CODE = 0, UNIPOLAR_CODE = 0;
    float min_sample_rate = 0, max_sample_rate = 0, filter_clock = 0;

    // Menu actions
    int16_t digital_output_code = 0;
    int16_t digital_input_value = 0, checksum_value = 0;

    // Calibration
    float saved_reply_timeout = 0;
    int16_t saved_gain = 0, saved_channel = 0;

    // DAC outputs
    float dac_full_scale = 0, dac_counts_per_volt = 0;
    int16_t PERIOD_COUNTER = 0, DAC_A_COUNTER = 0, DAC_B_COUNTER = 0;
    int16_t dac_counter = 0;
    float dac_count = 0, dac_a_volts = 0, dac_b_volts = 0, dac_volts = 0;
    std::string dac_key;

    // Conversion statistics
    float stat_window = 0;
    std::array<double, 21> stat_readings{};
    double stat_sum = 0;
    float stat_index = 0;
    double reading_count = 0;
    float reading_volts = 0, volts_max = 0, volts_min = 0, stat_deviation = 0, noise_bits = 0;

    // Live readout
    float device_version = 0, readout_row = 0;

    // Scan configuration
    std::array<int16_t, 6> channel_codes{};
    std::array<int16_t, 6> channel_points{};
    int16_t scan_points_total = 0, key_value = 0;
    int16_t single_channel_code = 0, scan_type = 0;
    std::array<std::string, 3> scan_type_names{};
    int16_t scan_incomplete = FALSE;

    // Scan interval and limits
    double scan_interval = 0;
    int16_t interval_code_high = 0, interval_code_mid = 0, interval_code_low = 0;
    int16_t ask_scan_interval = FALSE;
    double min_scan_interval = 0, max_scan_interval = 0, interval_tick_rate = 0, interval_ticks = 0;
    float transfer_time = 0;

    // Configuration file: TRUE when the file loaded at this start could not be read in full
    // or held values out of range, so that the first save keeps it as a backup.
    int16_t configuration_unreadable = FALSE;

    // Scan run and data
    float bytes_per_scan = 0, scan_elapsed = 0, scans_completed = 0;
    // The steady clock in whole ticks when the start was acknowledged (timer_seconds): double,
    // since it counts from the clock's origin, which may lie days back.
    double scan_start_timer = 0;
    std::string scan_start_time;
    int16_t scan_running = FALSE;
    float scan_number = 0, control_code = 0;
};

// The start values, in their fixed order; every other field keeps 0, "" or FALSE.
void apply_defaults(ProgramState& s);
// The DAC's start values (its full scale and counter numbers), the last of the start values.
void dac_defaults(ProgramState& s);

}  // namespace kestovan
