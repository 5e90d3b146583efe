/*
 * Pages through the scan readings waiting in the receive buffer, one screen per scan, in the order
 * the module sent them. The labels are drawn once. Each scan's readings then overwrite the grid
 * cells given by control code and channel. A footer waits for a key, and Esc ends the paging
 * early. After the last whole scan, finish_scan_data checks for the end scan token, drains the
 * buffer, and then either runs the checksum or marks a recalibration as due. State passes through
 * Program fields such as scan_number, control_code, rx_byte and scan_incomplete.
 */
#include "scan/scan_data.h"

#include <cmath>
#include <string_view>

#include "console/console.h"
#include "console/keys.h"
#include "converter/checksum.h"
#include "converter/conversion.h"
#include "link/command_set.h"
#include "link/link.h"
#include "program/error_report.h"
#include "program/scan_settings.h"
#include "program/waiting.h"

namespace kestovan {

namespace {
constexpr int control_codes = 16;
constexpr int first_grid_row = 3;  // control code 0
constexpr int grid_column_step = 13;
constexpr int grid_first_column = 4;  // channel 0
constexpr int calibration_row = 23;
constexpr int offset_column = 1;
constexpr int full_scale_column = 25;
constexpr int footer_row = 25;
constexpr int message_row = 10;
constexpr int message_column = 10;

// Reads one byte into rx_byte and reports a framing failure when it differs from the expected
// framing byte.
void expect_framing_byte(Program& p, int framing_byte) {
    read_reply_byte(p);
    if (p.rx_byte != framing_byte) {
        p.error_text = "Scan framing failure";
        report_error(p);
    }
}

// One of the two calibration readings a Self-Calibration scan begins with, on row 23.
void show_calibration_reading(Program& p, int column, std::string_view label) {
    // The label is printed first, so the volts follow it on the same row.
    await_reply(p, false);
    read_conversion_count(p);
    p.console.print_at(calibration_row, column, label, Ending::stay);
    count_to_volts(p);
    print_volts(p);
}

void draw_grid_labels(Program& p) {
    Console& c = p.console;
    c.clear_screen();
    c.print_text(" CC     chan 0       chan 1       chan 2      ", Ending::stay);
    c.print_text(" chan 3       chan 4       chan 5", Ending::line);
    c.line_end();
    for (int k = 0; k < control_codes; ++k) c.print_number(static_cast<float>(k), Ending::line);
}

// The read order must match the byte order of the stream: start byte, two calibration readings for
// Self-Calibration, each channel's codes in turn, then the end byte. Any other order would put
// readings in the wrong cells.
void show_framed_scan(Program& p) {
    expect_framing_byte(p, command::scan_frame_start);
    if (p.scan_type == self_calibration_scan) {
        show_calibration_reading(p, offset_column, "Offset cal ");
        show_calibration_reading(p, full_scale_column, "Full scale cal ");
    }
    for (int channel = 0; channel < scan_channels; ++channel) {
        int start = start_code(p.channel_codes[channel]);
        int end = start + p.channel_points[channel] - 1;
        for (int code = start; code <= end; ++code) {
            p.control_code = static_cast<float>(code);
            show_reading(p, channel);
        }
    }
    p.console.line_end();
    expect_framing_byte(p, command::scan_frame_end);
}

// Returns the key that turns the page.
std::string show_page_footer(Program& p) {
    Console& c = p.console;
    c.move_cursor(footer_row, 1);
    // scan_number is increased before the key wait, so the next page shows the next scan.
    c.print_masked("SCAN ######  of", p.scan_number, Ending::stay);
    c.print_number(std::floor(p.scans_completed), Ending::stay);
    p.scan_number += 1;
    c.print_text("  Press any key to continue, ESC to quit          ", Ending::stay);
    return wait_key(p);
}
}  // namespace

void show_scan_data(Program& p) {
    // The key that stopped the scan must not turn the first page.
    while (!poll_key(p).empty()) {
    }
    draw_grid_labels(p);
    // Each scan overwrites the cells it fills; the labels stay.
    p.scan_number = 1;
    for (;;) {
        p.expected_bytes = p.bytes_per_reading;
        // Stops after the last whole scan. For example, with 4.5 scans completed the limit is 4,
        // so page 5 goes to the end checks.
        if (p.scan_number > std::floor(p.scans_completed)) {
            finish_scan_data(p);
            return;
        }
        if (p.scan_type == single_channel_scan) {
            // In a Single Channel scan, the code byte's start part is the channel and its end part
            // is the control code.
            p.control_code = static_cast<float>(end_code(p.single_channel_code));
            show_reading(p, start_code(p.single_channel_code));
        } else {
            show_framed_scan(p);
        }
        p.key = show_page_footer(p);
        if (p.key == esc_key) return;
    }
}

void show_reading(Program& p, int channel) {
    read_conversion_count(p);
    // Places the reading in its grid cell. For example, control code 5 on channel 2 lands at row
    // 8, column 30.
    p.console.move_cursor(static_cast<int>(p.control_code) + first_grid_row,
                          grid_column_step * channel + grid_first_column);
    count_to_volts(p);
    print_volts(p);
}

void finish_scan_data(Program& p) {
    Console& c = p.console;
    c.clear_screen();
    p.scan_incomplete = FALSE;
    // No scans, or a fraction of one, means the run was cut off; otherwise the next byte must be
    // the end scan token.
    if (p.scans_completed == 0 || p.scans_completed != std::floor(p.scans_completed)) {
        c.print_at(message_row, message_column,
                   "Last scan was incomplete, press any key to continue", Ending::line);
        p.key = wait_key(p);
        p.scan_incomplete = TRUE;
    } else {
        read_reply_byte(p);
        if (p.rx_byte != command::end_scan_token) {
            c.print_text("No end scan token, press any key to continue", Ending::line);
            p.key = wait_key(p);
            p.scan_incomplete = TRUE;
        }
    }
    // The buffer is drained whichever case occurred, so no leftover bytes reach the live readout.
    drain_input(p);
    if (p.scan_incomplete) {
        // After an incomplete scan no checksum is run; a recalibration is marked as due instead.
        p.recalibration_due = TRUE;
    } else {
        // Every byte of the scan went into rx_checksum as it was read.
        checksum_check(p);
    }
}

}  // namespace kestovan
