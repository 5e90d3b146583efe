#include "scan/scan_configuration.h"

#include "console/keys.h"
#include "converter/channel.h"
#include "link/link.h"
#include "program/enter_number.h"
#include "program/scan_settings.h"
#include "program/waiting.h"
#include "scan/scan_limits.h"
#include "scan/scan_run.h"
#include "session/calibration.h"
#include "session/sign_on.h"

namespace kestovan {

namespace {
constexpr int no_channel = 10;  // key_value of a key that is not a digit

void draw_channel_table(Program& p) {
    Console& c = p.console;
    c.print_at(5, 29, "FROM           TO        THIS CHANNEL", Ending::line);
    for (int i = 0; i < scan_channels; ++i) {
        int codes = p.channel_codes[i];
        // Start, end and points each begin at the print zone after the one before.
        c.move_cursor(7 + 2 * i, 17);
        c.print_masked("#)", static_cast<float>(i), Ending::zone);
        c.print_number(static_cast<float>(start_code(codes)), Ending::zone);
        c.print_number(static_cast<int32_t>(end_code(codes)), Ending::zone);
        c.print_number(static_cast<int32_t>(p.channel_points[i]), Ending::line);
    }
}

void draw_single_channel_row(Program& p) {
    Console& c = p.console;
    c.move_cursor(7, 18);
    c.print_number(static_cast<float>(start_code(p.single_channel_code)), Ending::stay);
    c.print_text(blanks(15), Ending::stay);
    c.print_number(static_cast<int32_t>(end_code(p.single_channel_code)), Ending::stay);
    // One reading per scan.
    c.print_text("                 1", Ending::line);
    c.print_at(10, 15, "   PRESS 0 - 5 FOR CHANNEL", Ending::line);
}

void draw_scan_screen(Program& p) {
    Console& c = p.console;
    c.clear_screen();
    count_points(p);
    c.print_at(1, 27, "SCANNING  CONFIGURATION", Ending::line);
    c.print_at(3, 14, "CHANNEL      EXTERNAL CONTROL CODE      NUMBER OF", Ending::line);
    c.print_at(4, 54, "DATA POINTS", Ending::line);
    if (p.scan_type != single_channel_scan)
        draw_channel_table(p);
    else
        draw_single_channel_row(p);
    c.move_cursor(19, 17);
    c.print_masked("6) Scan Interval  ######.#### seconds", p.scan_interval, Ending::stay);
    // Self-calibration scans run at gain 1 only. The reset comes after the rows, so this
    // drawing still shows the channel table and the next one the single-channel row.
    if (p.gain != 1 && p.scan_type == self_calibration_scan) p.scan_type = single_channel_scan;
    c.print_at(21, 17, "7) Scan type: " + p.scan_type_names[p.scan_type], Ending::line);
    c.print_at(23, 11, "  Enter) Perform the scan", Ending::line);
    c.print_at(25, 15, "Esc) To continue", Ending::stay);
    c.print_text("       data points per scan", Ending::stay);
    c.print_number(static_cast<int32_t>(p.scan_points_total), Ending::stay);
}

int key_value_of(const std::string& key) {
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return key[0] - '0';
    return no_channel;
}

// Back to live readings: after a scan that ended abnormally the module may still be in scan
// operation and needs a fresh sign-on; otherwise the leftover bytes are cleared and the live
// channel selected again.
void leave_scan_configuration(Program& p) {
    p.live_mode = TRUE;
    if (p.scan_incomplete != FALSE) {
        sign_on(p);
    } else {
        p.console.print_at(25, 10, "           Clearing serial buffer" + blanks(20), Ending::stay);
        drain_input(p);
        p.recalibration_due = FALSE;
        select_channel(p);
        filter_settle_wait(p);
    }
    p.key = esc_key;
}

int16_t enter_code(Program& p, std::string_view prompt, EntryStyle style) {
    return static_cast<int16_t>(enter_number(p, prompt, style, NumberType::integer));
}

void edit_single_channel_code(Program& p, int channel) {
    Console& c = p.console;
    for (;;) {
        c.clear_screen();
        c.move_cursor(12, 10);
        c.print_text("Channel number:    ", Ending::stay);
        c.print_number(static_cast<int32_t>(channel), Ending::line);
        c.move_cursor(14, 10);
        int code = enter_code(p, "Enter external control code, 0 - 15 ", EntryStyle::ask_inline);
        // Codes above 15 wrap round into 0-15; a negative one would make a data byte the
        // module cannot take, so it is asked for again.
        if (code < 0) continue;
        p.single_channel_code = code_byte(channel, code % 16);
        return;
    }
}

void edit_code_range(Program& p, int channel) {
    Console& c = p.console;
    int start = 0;
    do {
        c.clear_screen();
        c.print_at(23, 4, "Enter an end code smaller than the start code to skip this channel",
                   Ending::line);
        c.print_at(12, 1, "Channel number:    ", Ending::stay);
        c.print_number(static_cast<int32_t>(channel), Ending::line);
        c.line_end();
        start = enter_code(p, "Enter starting control code", EntryStyle::ask);
    } while (start < 0 || start > 15);
    int end = 0;
    do {
        c.line_end();
        end = enter_code(p, "Enter ending control code", EntryStyle::ask);
    } while (end < 0 || end > 15);
    // A skipped channel is stored as start 1, end 0: no readings.
    if (end < start) {
        start = 1;
        end = 0;
    }
    p.channel_codes[channel] = code_byte(start, end);
}
}  // namespace

void open_scan_configuration(Program& p) {
    p.scan_incomplete = FALSE;
    for (;;) {
        draw_scan_screen(p);
        p.key = wait_key(p);
        p.key_value = static_cast<int16_t>(key_value_of(p.key));
        if (p.key_value <= 5) {
            edit_channel_codes(p, p.key_value);
        } else if (p.key_value == 6) {
            p.ask_scan_interval = TRUE;
            check_scan_interval(p);
        } else if (p.key_value == 7) {
            cycle_scan_type(p);
        } else if (p.key == enter_key) {
            start_scan(p);
        } else if (p.key == esc_key) {
            leave_scan_configuration(p);
            return;
        } else {
            // Any key without a meaning here: a short high tone.
            tone(p, 15000, 1);
        }
    }
}

void edit_channel_codes(Program& p, int channel) {
    if (p.scan_type == single_channel_scan)
        edit_single_channel_code(p, channel);
    else
        edit_code_range(p, channel);
}

void cycle_scan_type(Program& p) {
    p.scan_type = static_cast<int16_t>((p.scan_type + 1) % scan_types);
    if (p.gain != 1 && p.scan_type == self_calibration_scan) p.scan_type = single_channel_scan;
}

}  // namespace kestovan
