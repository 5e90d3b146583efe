/*
 * Drives the DAC outputs through the module's timer. A count is derived from the requested volts,
 * a timer register is selected with command 1, and the count is sent as two timer_byte frames, low
 * byte first. dac_setup programs the period counter, DAC A and DAC B in turn with fixed starting
 * counts.
 */
#include "converter/dac.h"

#include <cmath>

#include "link/command_set.h"
#include "link/link.h"

namespace kestovan {

namespace {
constexpr int timer_select = 128 | 4;  // bits 7 and 2 of command 1 address the timer
constexpr int control_word_register = 3;

// Combines the channel byte with the timer-select bits and the register number. For example,
// channel 2, enable bit 0 and register 3 give 32 | 132 | 3 = 167.
int timer_access_byte(const Program& p, int timer_register) {
    return p.channel * 16 | p.dac_enable_bit | timer_select | timer_register;
}
}  // namespace

void load_dac_count(Program& p) {
    // For example, a count of 1000 splits into high 3 and low 232.
    float high = std::floor(p.dac_count / 256);
    float low = std::trunc(p.dac_count - high * 256);
    send_frame(p, command::select_channel, timer_access_byte(p, p.dac_counter));
    send_frame(p, command::timer_byte, static_cast<int>(low));
    send_frame(p, command::timer_byte, static_cast<int>(high));
}

namespace {
// dac_counter, dac_count and the volts shown for the output's dac_volts.
void choose_dac_count(Program& p, DacOutput output) {
    // DAC A's one-shot runs inverted: its output is high for the part of the period that the
    // count does not cover.
    bool dac_a = output == DacOutput::a;
    p.dac_count = p.dac_volts * p.dac_counts_per_volt;
    if (dac_a) p.dac_count = p.dac_full_scale - p.dac_count;
    // The count is clamped to the range 1 to dac_full_scale, and the volts shown below are worked
    // back from the clamped count, so they match what is loaded.
    if (p.dac_count > p.dac_full_scale) p.dac_count = p.dac_full_scale;
    if (p.dac_count < 1) p.dac_count = 1;
    if (dac_a) {
        p.dac_counter = p.DAC_A_COUNTER;
        p.dac_a_volts = (p.dac_full_scale - p.dac_count) / p.dac_counts_per_volt;
    } else {
        p.dac_counter = p.DAC_B_COUNTER;
        p.dac_b_volts = p.dac_count / p.dac_counts_per_volt;
    }
}
}  // namespace

void set_dac_output(Program& p, DacOutput output) {
    choose_dac_count(p, output);
    load_dac_count(p);
}

void program_dac_output(Program& p, DacOutput output) {
    choose_dac_count(p, output);
    program_dac_counter(p);
}

void program_dac_counter(Program& p) {
    // The control word is dac_counter * 64 + 48 + mode; for example, counter 1 gives 64 + 48 + 2 =
    // 114.
    int mode = p.dac_counter == 0 ? 4 : 2;
    send_frame(p, command::select_channel, timer_access_byte(p, control_word_register));
    send_frame(p, command::timer_byte, p.dac_counter * 64 + 48 + mode);
    load_dac_count(p);
}

void dac_setup(Program& p) {
    p.dac_counter = p.PERIOD_COUNTER;
    p.dac_count = p.dac_full_scale;
    program_dac_counter(p);
    p.dac_counter = p.DAC_A_COUNTER;
    p.dac_count = 10000;
    program_dac_counter(p);
    p.dac_counter = p.DAC_B_COUNTER;
    p.dac_count = 1;
    program_dac_counter(p);
    p.dac_a_volts = 0;
    p.dac_b_volts = 5 / p.dac_full_scale;
}

}  // namespace kestovan
