// The scan data pages against the module model on virtual time: the grid cells of every scan
// type, the page footers, Esc at a footer, the framing checks and the end of the stream.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/number_format.h"
#include "converter/conversion.h"
#include "scan_scenario.h"

namespace kestovan::testing {
namespace {

using Ints = std::vector<int>;

const std::string page_prompt = "  Press any key to continue, ESC to quit          ";

std::string scans_completed(float n) {
    return masked_number("Scans completed            #########.##", n);
}

class ScanData : public ScanScenario {
  protected:
    // The module's bytes from the first one after the scan's acknowledgement `ack`.
    Ints stream_after_ack(int ack) const {
        Ints all = m.port.module_bytes();
        auto it = std::find(all.rbegin(), all.rend(), ack);
        return {it.base(), all.end()};
    }
    // The cell text the program must show for the reading at `at` in `stream`.
    std::string volts_text(const Ints& stream, size_t at) const {
        ProgramState s = p.state();
        s.reading_count = stream.at(at) + stream.at(at + 1) * 256.0 + stream.at(at + 2) * 65536.0;
        count_to_volts(s);
        return masked_number("   ##.######", s.reading_volts);
    }
    // Every grid cell of a page is blank except the `filled` (row, column) cells.
    static void expect_only_cells(const std::string& page,
                                  const std::vector<std::pair<int, int>>& filled) {
        for (int r = 3; r <= 18; ++r) {
            for (int channel = 0; channel < 6; ++channel) {
                int c = 13 * channel + 4;
                bool is_filled =
                    std::find(filled.begin(), filled.end(), std::pair{r, c}) != filled.end();
                if (!is_filled) {
                    EXPECT_EQ(cell(page, r, c), std::string(12, ' ')) << r << "," << c;
                }
            }
        }
    }
};

TEST_F(ScanData, FourNormalScansShowFourPagesThenTheChecksum) {
    set_scan(1, 2.0, {0x24, skipped, skipped, 0x77, skipped, skipped});
    op.when(scans_completed(4), " ");
    turn_pages(4, 4);
    ASSERT_EQ(start(), TestMachine::Ended::returned);

    std::vector<std::string> shown = pages();
    ASSERT_EQ(shown.size(), 4u);
    Ints stream = stream_after_ack(137);
    const int bytes_per_scan = 14;
    ASSERT_EQ(stream.size(), 4u * bytes_per_scan + 1 + 2);  // the token, the checksum reply
    const std::vector<std::pair<int, int>> cells = {{5, 4}, {6, 4}, {7, 4}, {10, 43}};
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n + 1);
        const std::string& page = shown[n];
        EXPECT_EQ(page.substr(0, 81),
                  " CC     chan 0       chan 1       chan 2       chan 3       "
                  "chan 4       chan 5" +
                      std::string(80 - 79, ' ') + "\n");
        for (int k = 0; k < 16; ++k) {
            std::string label = plain_number(static_cast<float>(k));
            EXPECT_EQ(cell(page, k + 3, 1, static_cast<int>(label.size())), label);
        }
        for (size_t i = 0; i < cells.size(); ++i)
            EXPECT_EQ(cell(page, cells[i].first, cells[i].second),
                      volts_text(stream, n * bytes_per_scan + 1 + 3 * i));
        expect_only_cells(page, cells);
        EXPECT_EQ(cell(page, 25, 1, 80), footer(n + 1, 4) + page_prompt + std::string(12, ' '));
    }
    EXPECT_EQ(m.at(25, 57, 12), "Checksum ok ");
    EXPECT_EQ(p.scan_incomplete, FALSE);
    EXPECT_EQ(p.rx_checksum, 0);
}

TEST_F(ScanData, SingleChannelScanShowsOneCellPerPage) {
    set_scan(0, 0.5, {0, 0, 0, 0, 0, 0});
    p.single_channel_code = 2 * 16 + 5;
    op.when(scans_completed(2), " ");
    turn_pages(2, 2);
    ASSERT_EQ(start(), TestMachine::Ended::returned);

    Ints sent = host_bytes_from(signed_on_bytes);
    EXPECT_NE(find_sequence(sent, {1, 37, 38, 139, 37, 176}), std::string::npos);
    std::vector<std::string> shown = pages();
    ASSERT_EQ(shown.size(), 2u);
    Ints stream = stream_after_ack(139);
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(cell(shown[n], 8, 30), volts_text(stream, 3 * n));
        expect_only_cells(shown[n], {{8, 30}});
    }
    EXPECT_EQ(m.at(25, 57, 12), "Checksum ok ");
}

TEST_F(ScanData, SelfCalibrationScanShowsItsCalibrationReadingsOnRow23) {
    set_scan(2, 3.0, {0x00, skipped, skipped, skipped, skipped, skipped});
    op.when(scans_completed(1), " ");
    turn_pages(1, 1);
    ASSERT_EQ(start(), TestMachine::Ended::returned);

    // No calibration before a Self-Calibration scan: the start follows the set-up block.
    Ints sent = host_bytes_from(signed_on_bytes);
    EXPECT_NE(find_sequence(sent, {16, 0, 16, 140, 0, 140}), std::string::npos);
    std::vector<std::string> shown = pages();
    ASSERT_EQ(shown.size(), 1u);
    Ints stream = stream_after_ack(140);
    EXPECT_EQ(cell(shown[0], 23, 1, 80), "Offset cal " + volts_text(stream, 1) + " " +
                                             "Full scale cal " + volts_text(stream, 4) +
                                             std::string(80 - 51, ' '));
    EXPECT_EQ(cell(shown[0], 3, 4), volts_text(stream, 7));
    expect_only_cells(shown[0], {{3, 4}});
    EXPECT_EQ(m.at(25, 57, 12), "Checksum ok ");
}

TEST_F(ScanData, StoppingBeforeTheFirstWholeScanShowsNoPage) {
    set_scan(1, 6.0, {0x0F, skipped, skipped, skipped, skipped, skipped});
    op.when("Press any key to end scan", "\x1b", 0.5);
    op.when("Last scan was incomplete, press any key to continue", " ");
    ASSERT_EQ(start(), TestMachine::Ended::returned);

    EXPECT_TRUE(pages().empty());
    EXPECT_EQ(m.row(10), std::string(9, ' ') +
                             "Last scan was incomplete, press any key to continue" +
                             std::string(80 - 60, ' '));
    Ints sent = host_bytes_from(signed_on_bytes);
    // Esc as the first key: the stop frame, then the cancel byte; no checksum request.
    EXPECT_EQ(Ints(sent.end() - 7, sent.end()), (Ints{137, 112, 249, 138, 112, 250, 133}));
    EXPECT_EQ(p.scan_incomplete, TRUE);
    EXPECT_EQ(p.recalibration_due, TRUE);
    EXPECT_EQ(m.port.waiting_count(), 0);
}

TEST_F(ScanData, MissingEndTokenKeepsTheLoopWaitingUntilEscThenIsReported) {
    m.module.faults().no_end_scan_token = true;
    set_scan(1, 1.0, {0x00, skipped, skipped, skipped, skipped, skipped});
    op.when(scans_completed(2), " ");
    // The stream has ended, but without its token the progress screen stays.
    op.when("Scanning will stop. Press ESC to truncate scan.", "\x1b", 10);
    turn_pages(2, 2);
    op.when("No end scan token, press any key to continue", " ");
    ASSERT_EQ(start(), TestMachine::Ended::returned);

    // Both scans came whole, so both are shown, and the missing token is what is reported.
    EXPECT_EQ(pages().size(), 2u);
    EXPECT_EQ(m.row(1), "No end scan token, press any key to continue" + std::string(36, ' '));
    Ints sent = host_bytes_from(signed_on_bytes);
    EXPECT_EQ(Ints(sent.end() - 4, sent.end()), (Ints{138, 112, 250, 133}));
    EXPECT_EQ(p.scan_incomplete, TRUE);
    EXPECT_EQ(p.recalibration_due, TRUE);
}

TEST_F(ScanData, CorruptedFramingByteIsAScanFramingFailure) {
    for (int framing_byte : {1, 2}) {  // the first scan's start marker, its end marker
        SCOPED_TRACE(framing_byte);
        TestMachine fresh;
        fresh.load_first_start_settings();
        ASSERT_EQ(fresh.perform([](Program& p) { sign_on(p); }), TestMachine::Ended::returned);
        Operator typist(fresh);
        Program& q = fresh.program;
        q.scan_type = 1;
        q.scan_interval = 1.0;
        q.channel_codes = {0x00, skipped, skipped, skipped, skipped, skipped};
        q.channel_points = {1, 0, 0, 0, 0, 0};
        q.scan_points_total = 1;
        fresh.module.faults().bad_framing_byte = framing_byte;
        typist.when(scans_completed(1), " ");
        EXPECT_EQ(fresh.perform(start_scan), TestMachine::Ended::waiting_for_keys);
        EXPECT_NE(fresh.screen_text().find(" error   Scan framing failure"), std::string::npos);
    }
}

TEST_F(ScanData, EscAtAPageFooterLeavesTheRestInTheBuffer) {
    set_scan(1, 1.0, {0x00, skipped, skipped, skipped, skipped, skipped});
    op.when(scans_completed(3), " ");
    op.when(footer(1, 3), "\x1b");
    ASSERT_EQ(start(), TestMachine::Ended::returned);

    EXPECT_EQ(pages().size(), 1u);
    // Two scans of five bytes and the token wait unread; no end check ran.
    EXPECT_EQ(m.port.waiting_count(), 2 * 5 + 1);
    Ints sent = host_bytes_from(signed_on_bytes);
    EXPECT_EQ(Ints(sent.end() - 3, sent.end()), (Ints{138, 112, 250}));
    EXPECT_EQ(p.scan_incomplete, FALSE);
}

}  // namespace
}  // namespace kestovan::testing
