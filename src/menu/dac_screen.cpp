/*
 * Runs the DAC screen. Both outputs' volts and the resolution are drawn, then a key chooses an
 * output, a voltage is asked for until it lies in 0 to 5, and its count is loaded into that
 * output. This repeats round after round until Esc clears the screen and returns.
 */
#include "menu/dac_screen.h"

#include "console/keys.h"
#include "converter/dac.h"
#include "program/enter_number.h"
#include "program/waiting.h"

namespace kestovan {

namespace {
constexpr float max_output_volts = 5;

void draw_dac_screen(Program& p) {
    Console& c = p.console;
    c.clear_screen();
    c.print_at(10, 30, "DAC A          DAC B", Ending::stay);
    c.move_cursor(12, 30);
    c.print_masked("#.####         ", p.dac_a_volts, Ending::stay);
    c.print_masked("#.####         ", p.dac_b_volts, Ending::line);
    c.print_at(25, 15, "1 for DAC A, 2 for DAC B, ESC to return", Ending::stay);
    c.print_text("    Resolution  1 /", Ending::stay);
    c.print_number(p.dac_full_scale, Ending::stay);
}

// "1", "2", or Esc; other keys are ignored without a redraw.
void read_dac_key(Program& p) {
    do {
        p.dac_key = upper(wait_key(p));
    } while (p.dac_key != esc_key && p.dac_key != "1" && p.dac_key != "2");
}

void ask_output_volts(Program& p) {
    do {
        p.console.clear_screen();
        p.console.move_cursor(10, 20);
        p.dac_volts = static_cast<float>(enter_number(
            p, "Enter output voltage 0 - 5V ", EntryStyle::plain_inline, NumberType::single));
    } while (p.dac_volts < 0 || p.dac_volts > max_output_volts);
}
}  // namespace

void dac_screen(Program& p) {
    for (;;) {
        draw_dac_screen(p);
        read_dac_key(p);
        if (p.dac_key == esc_key) {
            p.console.clear_screen();
            return;
        }
        ask_output_volts(p);
        // read_dac_key leaves only "1" or "2" here, so every key but "1" means output B.
        set_dac_output(p, p.dac_key == "1" ? DacOutput::a : DacOutput::b);
    }
}

}  // namespace kestovan
