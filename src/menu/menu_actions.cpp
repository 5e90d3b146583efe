/*
 * The prompts behind the menu's value keys. Each loops until the operator's entry lies in range,
 * clearing the status line between tries, and only then hands the value to the call that sends it
 * to the module.
 */
#include "menu/menu_actions.h"

#include <cmath>

#include "console/keys.h"
#include "console/number_format.h"
#include "converter/channel.h"
#include "converter/control_register.h"
#include "converter/digital_io.h"
#include "link/command_set.h"
#include "link/link.h"
#include "program/enter_number.h"
#include "program/error_report.h"
#include "program/waiting.h"

namespace kestovan {

namespace {
constexpr int last_channel = 7;
constexpr int last_output_code = 255;
constexpr int averaging_exponents = 16;  // the module averages at most 2^15 conversions
// The averaging prompt has nothing to do until a key comes; it wakes now and then all the same.
constexpr double key_wait_slice = 3600;

int16_t enter_integer(Program& p, std::string_view prompt) {
    return static_cast<int16_t>(
        enter_number(p, prompt, EntryStyle::ask_inline, NumberType::integer));
}

}  // namespace

void enter_channel(Program& p) {
    do {
        p.console.clear_status_line();
        // The entry goes straight into the channel, so a value out of range stays there only until
        // the next try replaces it.
        p.channel = enter_integer(p, "Enter Channel");
    } while (p.channel < 0 || p.channel > last_channel);
    p.console.clear_status_line();
    select_channel(p);
}

void enter_output_code(Program& p) {
    int16_t code = 0;
    do {
        p.console.clear_status_line();
        code = enter_integer(p, "Enter Output Code");
        p.console.clear_status_line();
    } while (code < 0 || code > last_output_code);
    p.digital_output_code = code;
    send_output_code(p);
}

void read_digital_inputs(Program& p) {
    request_digital_inputs(p);
    p.console.clear_status_line();
    p.console.print_text("Digital input ", Ending::stay);
    p.console.print_number(int32_t{p.digital_input_value}, Ending::stay);
}

void enter_sample_rate(Program& p) {
    do {
        // Marked on each try, before the rate is known; the prompt shows the lowest and highest
        // rate the program allows.
        p.recalibration_due = TRUE;
        p.console.clear_status_line();
        p.console.move_cursor(25, 1);
        p.console.print_masked("            Enter sample rate between ## and ", p.min_sample_rate,
                               Ending::stay);
        p.console.print_masked("#### Hz ", p.max_sample_rate, Ending::stay);
        p.sample_rate =
            static_cast<float>(enter_number(p, "", EntryStyle::ask_inline, NumberType::single));
        p.console.clear_status_line();
    } while (p.sample_rate < p.min_sample_rate || p.sample_rate > p.max_sample_rate);
    quantise_sample_rate(p);
}

void adjust_averaging(Program& p) {
    do {
        p.console.move_cursor(25, 1);
        p.console.print_text("Press + increase, - decrease averaging, Enter to continue ",
                             Ending::stay);
        p.console.print_masked("#####              ", p.averaging_factor, Ending::stay);
        // The factor follows each key at once; between keys the program sleeps.
        sleep_until_key(p, key_wait_slice);
        p.key = poll_key(p);
        // The exponent wraps both ways: "+" at 15 gives 0, and "-" at 0 gives -1, which the next
        // test turns into 15.
        if (p.key == "+")
            p.averaging_exponent =
                static_cast<int16_t>((p.averaging_exponent + 1) % averaging_exponents);
        if (p.key == "-") --p.averaging_exponent;
        if (p.averaging_exponent < 0) p.averaging_exponent = averaging_exponents - 1;
        // The factor is 2 to the exponent, so exponent 10 shows 1024.
        p.averaging_factor = std::ldexp(1.0f, p.averaging_exponent);
    } while (p.key != enter_key);
    // Sent once, after Enter; the steps before it only change the values on the screen.
    send_averaging(p);
}

}  // namespace kestovan
