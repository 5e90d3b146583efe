/*
 * Sets the DAC outputs for a session and keeps the volts each output ends up holding.
 */
#include "module_session/dac_outputs.h"

#include <cmath>
#include <string>

#include "converter/channel.h"
#include "converter/dac.h"
#include "converter/setting_changes.h"
#include "record/record_text.h"

namespace kestovan {

namespace {
constexpr int dac_enable = 8;
constexpr double highest_volts = 5;
}  // namespace

void DacOutputs::set(Program& p, std::optional<double> a, std::optional<double> b) {
    if (p.dac_enable_bit != dac_enable) {
        swap_dac_enable_bit(p);
        select_channel(p);
    }
    if (!period_programmed_) {
        p.dac_counter = p.PERIOD_COUNTER;
        p.dac_count = p.dac_full_scale;
        program_dac_counter(p);
        period_programmed_ = true;
    }
    auto set_one = [&](DacOutput output, double volts, std::optional<float>& held) {
        p.dac_volts = static_cast<float>(volts);
        // An output already set this session gets its count alone; the first setting programs it
        // whole.
        if (held) {
            set_dac_output(p, output);
        } else {
            program_dac_output(p, output);
        }
        // What the output holds is the whole count loaded, not the number asked for.
        float count = std::trunc(p.dac_count);
        // Output A's count runs the other way. With a full scale of 4000, 800 counts per volt and
        // a count of 1000, A holds 3.75 V where B would hold 1.25 V.
        held = output == DacOutput::a ? (p.dac_full_scale - count) / p.dac_counts_per_volt
                                      : count / p.dac_counts_per_volt;
    };
    if (a) set_one(DacOutput::a, *a, volts_.a);
    if (b) set_one(DacOutput::b, *b, volts_.b);
}

std::optional<std::string> dac_volts_refused(const char* output, double volts) {
    // NaN fails both tests and is refused.
    if (volts >= 0 && volts <= highest_volts) return std::nullopt;
    return std::string(output) + " " + csv_number(volts) + ": 0 to 5 V";
}

}  // namespace kestovan
