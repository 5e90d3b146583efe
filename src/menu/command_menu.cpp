/*
 * Draws the command menu from the program's current settings and turns each command key into its
 * action. command_menu redraws the whole screen before waiting for every key, so what draw_actions
 * shows is what the last action left in the program state. At that redraw `key` still holds the
 * key that was last dispatched, which is why the digital inputs and the checksum appear only on
 * the screen that follows their own key.
 */
#include "menu/command_menu.h"

#include "console/keys.h"
#include "converter/channel.h"
#include "converter/checksum.h"
#include "converter/setting_changes.h"
#include "converter/statistics.h"
#include "menu/dac_screen.h"
#include "menu/menu_actions.h"
#include "program/waiting.h"
#include "session/calibration.h"

namespace kestovan {

namespace {

// The left column, one setting on every second row from row 4; the version number shares row 2
// with the title.
void draw_settings(Program& p) {
    Console& c = p.console;
    c.print_at(2, 30, "COMMAND  MENU", Ending::stay);
    c.print_text(blanks(20), Ending::stay);
    c.print_text("version=", Ending::stay);
    c.print_number(p.device_version, Ending::line);
    c.print_at(4, 5, "C) A/D input Channel     ", Ending::stay);
    c.print_number(int32_t{p.channel}, Ending::line);
    c.print_at(6, 5, "E) DAC                   ", Ending::stay);
    // Reads as enabled only when the enable bit holds 8; any other value shows as disabled.
    c.print_text(p.dac_enable_bit == 8 ? "enablEd " : "disablEd", Ending::line);
    c.print_at(8, 5, "G) Gain setting          ", Ending::stay);
    c.print_number(int32_t{p.gain}, Ending::line);
    c.print_at(10, 5, "W) Word length           ", Ending::stay);
    c.print_number(int32_t{p.word_bits}, Ending::stay);
    c.print_text(" bits", Ending::line);
    c.print_at(12, 5, "R) sample Rate        ", Ending::stay);
    c.print_masked("####.#", p.sample_rate, Ending::stay);
    c.print_text("  Hz", Ending::line);
    // Only the prefix depends on the polarity code, so the printed text reads "P) uniPolar mode"
    // or "P) biPolar mode".
    c.print_at(14, 5, p.polarity_code == p.UNIPOLAR_CODE ? "P) uni" : "P) bi", Ending::stay);
    c.print_text("Polar mode", Ending::stay);
    c.print_at(16, 5, "A) Averaging factor    ", Ending::stay);
    c.print_masked("#####", p.averaging_factor, Ending::line);
}

void draw_digital_inputs(Program& p) {
    Console& c = p.console;
    c.print_at(6, 45, "D) Digital inputs   ", Ending::stay);
    // The label always shows; the value only in the redraw right after "D", since `key` still
    // holds that key then.
    if (p.key != "D") return;
    c.print_number(int32_t{p.digital_input_value}, Ending::stay);
    c.print_at(5, 64, "Decimal  76543210", Ending::line);
    std::string bits;
    // Bit 7 first, so each digit sits under its number in the header printed above; a value of 5
    // gives 00000101.
    for (int bit = 7; bit >= 0; --bit) bits += (p.digital_input_value >> bit) & 1 ? '1' : '0';
    c.print_at(6, 73, bits, Ending::stay);
}

void draw_actions(Program& p) {
    Console& c = p.console;
    c.print_at(4, 45, "Z) ", Ending::stay);
    c.print_text("DAC settings ", Ending::stay);
    draw_digital_inputs(p);
    c.print_at(8, 45, "U) digital oUtput   ", Ending::stay);
    // 256 stands for "nothing sent yet".
    if (p.digital_output_code != 256) c.print_number(int32_t{p.digital_output_code}, Ending::line);
    c.print_at(10, 45, "K) checKsum         ", Ending::stay);
    // As with the inputs, the checksum shows only on the redraw straight after "K".
    if (p.key == "K") c.print_number(int32_t{p.checksum_value}, Ending::line);
    c.print_at(12, 45, "B) ", Ending::stay);
    c.print_text(p.standby == 1 ? "in standBy mode" : "out of standBy mode", Ending::line);
    c.print_at(14, 45, "O) Offset calibration ", Ending::line);
    c.print_at(16, 45, "F) Full scale calibration ", Ending::stay);
    c.print_at(18, 45, "S) System calibration", Ending::line);
    c.print_at(20, 1, "Enter) Start", Ending::line);
    c.print_at(20, 43, "Esc) To exit", Ending::line);
}

void draw_command_menu(Program& p) {
    p.console.clear_screen();
    draw_settings(p);
    draw_actions(p);
}
}  // namespace

// Esc returns with the screen as drawn and Enter clears it first; every other key is dispatched
// and the menu drawn again.
void command_menu(Program& p) {
    for (;;) {
        draw_command_menu(p);
        p.key = upper(wait_key(p));
        if (p.key == esc_key) return;
        if (p.key == enter_key) {
            p.console.clear_screen();
            return;
        }
        dispatch_key(p);
    }
}

void dispatch_key(Program& p) {
    // One test after another on the same `key`: an action that leaves another value in it
    // (the averaging entry, the system calibration) is seen by the tests that follow.
    if (p.key == "A") adjust_averaging(p);
    if (p.key == "B") toggle_standby(p);
    if (p.key == "C") enter_channel(p);
    if (p.key == "D") read_digital_inputs(p);
    if (p.key == "E") toggle_dac_enable(p);
    if (p.key == "F") calibrate(p);
    if (p.key == "G") next_gain(p);
    if (p.key == "K") checksum_check(p);
    if (p.key == "O") calibrate(p);
    if (p.key == "P") toggle_polarity(p);
    if (p.key == "R") enter_sample_rate(p);
    if (p.key == "S") system_calibration(p);
    if (p.key == "U") enter_output_code(p);
    if (p.key == "W") toggle_word_length(p);
    if (p.key == "Z") dac_screen(p);
    if (p.key == " ") reset_max_min(p);
    // The keys that change the control register send it to the converter at once.
    if (p.key == "G" || p.key == "W" || p.key == "R" || p.key == "P" || p.key == "B") warm_start(p);
}

}  // namespace kestovan
