#include "readout/live_readout.h"

#include "console/keys.h"
#include "converter/conversion.h"
#include "converter/statistics.h"
#include "link/cancel.h"
#include "menu/command_menu.h"
#include "program/waiting.h"
#include "record/readout_record.h"
#include "scan/scan_configuration.h"
#include "session/calibration.h"
#include "session/live_start.h"

namespace kestovan {

namespace {
constexpr int first_reading_row = 3;
constexpr int row_below_readings = 24;

void enter_readout(Program& p) {
    start_live_operation(p);
    p.console.clear_screen();
    p.readout_row = first_reading_row;
}

void draw_frame(Program& p) {
    Console& c = p.console;
    c.print_at(1, 1, "    COUNT       VOLTS       MAX-MIN    RESOLUTION    CHANNEL     DAC ",
               Ending::stay);
    c.print_text(p.polarity_code == p.BIPOLAR_CODE ? "  +/-" : "  +  ", Ending::stay);
    c.print_masked("  ###x", static_cast<float>(p.gain), Ending::stay);
    c.print_at(25, 1, "SPACE=MAX-MIN, M=command Menu, N=scaN, Esc=serial menu", Ending::stay);
    c.print_at(2, 1, blanks(80), Ending::line);
    // Row 24 is the last of the scrolling rows: the blanks continue the line so nothing scrolls.
    c.print_at(24, 1, blanks(80), Ending::stay);
}

// One conversion and its line at readout_row; nothing is written when a key cancelled it.
void write_reading_line(Program& p) {
    Console& c = p.console;
    request_conversion(p);
    if (p.wait_aborted) return;
    evaluate_reading(p);
    c.print_masked(" ##,###,###", p.reading_count, Ending::stay);
    print_volts(p);
    c.print_masked("   ###.######", p.volts_max - p.volts_min, Ending::stay);
    c.print_masked("       ## ", p.word_bits - p.noise_bits, Ending::stay);
    c.print_text("       Chan=", Ending::stay);
    c.print_number(int32_t{p.channel}, Ending::stay);
    c.print_text(p.dac_enable_bit == 8 ? "  enablEd  " : "  disablEd", Ending::line);
    record_reading_line(p);
    if (c.cursor_row() == row_below_readings) c.move_cursor(first_reading_row, 1);
    p.readout_row = static_cast<float>(c.cursor_row());
}

// One pass of the readout; false when Esc ended it.
bool readout_pass(Program& p) {
    if (p.recalibration_due) system_calibration(p);
    if (!p.key.empty()) {
        draw_frame(p);
        p.key.clear();
    }
    p.console.move_cursor(static_cast<int>(p.readout_row), 1);
    if (p.standby == 1) {
        p.console.print_text("   In standBy    ", Ending::stay);
        // Nothing is asked of the module in standby: the pass sleeps until a key comes, or at
        // most one clock tick, before it polls and writes the text again.
        sleep_until_key(p, clock_tick_seconds);
    } else {
        write_reading_line(p);
    }
    // A key that cancelled the conversion is handled now, in the same pass.
    if (p.key.empty()) p.key = upper(poll_key(p));
    dispatch_key(p);
    if (p.key == "M") command_menu(p);
    if (p.key == "N") {
        open_scan_configuration(p);
        p.console.clear_screen();
        return true;
    }
    if (p.key == esc_key) {
        master_reset(p);
        return false;
    }
    return true;
}
}  // namespace

void live_readout(Program& p) {
    ReadoutRecord record(p);
    enter_readout(p);
    record.start();
    while (readout_pass(p)) {
    }
}

}  // namespace kestovan
