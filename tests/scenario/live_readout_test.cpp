// The live readout against the module model on virtual time: reading lines, the frame, keys that
// cancel a conversion, standby and the way out through the master reset.

#include "readout/live_readout.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "console/number_format.h"
#include "converter/conversion.h"
#include "support/readout_run.h"

namespace kestovan::testing {
namespace {

// Row 1 of the frame is this header followed by the polarity and gain text, which the frame and
// menu-return tests append to it.
const std::string header = "    COUNT       VOLTS       MAX-MIN    RESOLUTION    CHANNEL     DAC ";
const std::string help = "SPACE=MAX-MIN, M=command Menu, N=scaN, Esc=serial menu";

// Formats a count as the first 11 columns of a reading line show it; the mask starts with a space,
// so substr(1) gives the part from column 2 on.
std::string count_text(double count) {
    return masked_number(" ##,###,###", count);
}

// Reading k is requests[k-1]. Reading 1 is not checked because reading 22 overwrites its row, and
// the 23rd request is still pending when the run stops.
TEST(LiveReadout, TwentyOneReadingsFillRows3To23AndThe22ndGoesBackToRow3) {
    Readout r;
    ASSERT_EQ(r.run_until_conversion(23), TestMachine::Ended::waiting_for_keys);
    std::vector<Readout::Request> requests = r.requests();
    ASSERT_EQ(requests.size(), 23u);
    for (int k = 2; k <= 22; ++k) {
        ASSERT_TRUE(requests[k - 1].count) << "reading " << k;
        // Worked rows: k=2 gives row 4, k=21 gives row 23, and k=22 gives 3 + 21 % 21 = 3, so the
        // wrap goes back to row 3.
        int row = 3 + (k - 1) % 21;
        // Column 1 of the row below the last line holds the spinner of the pending request.
        EXPECT_EQ(r.m.at(row, 2, 10), count_text(*requests[k - 1].count).substr(1))
            << "reading " << k << " on row " << row;
        // Each request follows the reply before it at once: the line rate is the module's.
        EXPECT_NEAR(requests[k - 1].sent, requests[k - 2].answered, 1e-9) << "reading " << k;
    }
    // Reading 22 now fills all 11 columns of row 3 from column 1.
    EXPECT_EQ(r.m.at(3, 1, 11), count_text(*requests[21].count));
    // The next line, for the pending 23rd request, would go to row 4.
    EXPECT_EQ(r.p.readout_row, 4);
    // The wrap happens before row 24, so that row is never written.
    EXPECT_EQ(r.m.row(24), std::string(80, ' '));
}

// Checks row 3 after one completed reading, field by field, for both states of the DAC enable bit.
TEST(LiveReadout, ReadingLineStandsToTheColumnWithTheDacDisabledAndEnabled) {
    struct Case {
        int dac_enable_bit;
        std::string dac_text;
    } cases[] = {{0, "  disablEd"}, {8, "  enablEd  "}};
    for (const auto& c : cases) {
        Readout r;
        r.p.dac_enable_bit = static_cast<int16_t>(c.dac_enable_bit);
        r.p.volts_max = -5;  // as after Space: the first reading gives a range of 0
        r.p.volts_min = 5;
        r.p.stat_deviation = 5;  // a window before had 3 noise bits: resolution 21
        ASSERT_EQ(r.run_until_conversion(2), TestMachine::Ended::waiting_for_keys);
        std::vector<Readout::Request> requests = r.requests();
        ASSERT_EQ(requests.size(), 2u);
        ASSERT_TRUE(requests[0].count);
        // The expected volts come from the same count_to_volts conversion applied to a copy of the
        // state, so the test does not depend on the volts scale.
        ProgramState s = r.p;
        s.reading_count = *requests[0].count;
        count_to_volts(s);
        EXPECT_EQ(
            r.m.row(3),
            padded(count_text(s.reading_count) + masked_number("   ##.######", s.reading_volts) +
                   "     0.000000" + "       21 " + "       Chan= 2 " + c.dac_text))
            << "DAC bit " << c.dac_enable_bit;
        EXPECT_EQ(r.p.readout_row, 4);
    }
}

// Gain 128 with polarity code 0 shows "+/-" and gain 1 with code 16 shows "+", with the gain
// right-aligned before the "x".
TEST(LiveReadout, FrameShowsPolarityAndGainAndBlanksRows2And24) {
    struct Case {
        int gain, polarity_code;
        std::string polarity_and_gain;
    } cases[] = {{128, 0, "  +/-  128x"}, {1, 16, "  +      1x"}};
    for (const auto& c : cases) {
        Readout r;
        r.p.gain = static_cast<int16_t>(c.gain);
        r.p.polarity_code = static_cast<int16_t>(c.polarity_code);
        ASSERT_EQ(r.run_until_conversion(1), TestMachine::Ended::waiting_for_keys);
        EXPECT_EQ(r.m.row(1), header + c.polarity_and_gain);
        EXPECT_EQ(r.m.row(2), std::string(80, ' '));
        EXPECT_EQ(r.m.row(24), std::string(80, ' '));
        EXPECT_EQ(r.m.row(25), padded(help));
    }
}

// Checks the bytes sent from the version command to the first reading request, and the settling
// delay before that request.
TEST(LiveReadout, FirstPassCalibratesAtGainOneThenReads) {
    Readout r;
    ASSERT_EQ(r.run_until_conversion(1), TestMachine::Ended::waiting_for_keys);
    std::vector<int> host = r.m.port.host_bytes();
    std::vector<WireByte> sent;
    for (const auto& b : r.m.port.wire())
        if (b.from_host) sent.push_back(b);
    // The loop keeps overwriting the index, so this finds the last 134, 0, 134 on the wire; if
    // none is found, the index stays 0 and the assertion below fails.
    size_t version = 0;
    for (size_t i = 0; i + 2 < host.size(); ++i)
        if (host[i] == 134 && host[i + 1] == 0 && host[i + 2] == 134) version = i;
    ASSERT_GT(version, 0u);
    // The expected bytes run from the version frame to the end of the host's output, so no other
    // byte may follow the first request.
    EXPECT_EQ(r.host_bytes_from(version), (std::vector<int>{134, 0, 134, 1, 32, 33, 130, 112, 242,
                                                            131, 96, 227, 1, 32, 33, 129, 0, 129}));
    // The first request waits for the filter to settle after the channel is selected again.
    size_t request = host.size() - 3;
    // sent is indexed with positions taken from host, which assumes both list the host's bytes in
    // the same order.
    EXPECT_NEAR(sent[request].time - sent[request - 3].time, 0.56, 1e-6);
    // The calibration pass clears the flag, so later passes read without calibrating again.
    EXPECT_EQ(r.p.recalibration_due, FALSE);
    EXPECT_EQ(r.p.device_version, 23);
}

// With the fault on from the start, the version reply already fails, so no conversion is ever
// started.
TEST(LiveReadout, WrongVersionTokenEndsInTheReportBeforeAnyReading) {
    Readout r;
    r.m.module.faults().wrong_token = true;
    ASSERT_EQ(r.run(), TestMachine::Ended::waiting_for_keys);
    EXPECT_NE(r.m.screen_text().find(" error   version command failure"), std::string::npos);
    EXPECT_EQ(r.m.module.conversions_started(), 0);
}

// The fault is switched on once the second conversion has started, so its reply carries the wrong
// token and no third conversion follows.
TEST(LiveReadout, WrongConversionTokenEndsInTheReport) {
    Readout r;
    r.m.when([&] { return r.m.module.conversions_started() >= 2; },
             [&] { r.m.module.faults().wrong_token = true; });
    ASSERT_EQ(r.run(), TestMachine::Ended::waiting_for_keys);
    EXPECT_NE(r.m.screen_text().find(" error    Get conv token failure"), std::string::npos);
    EXPECT_EQ(r.m.module.conversions_started(), 2);
}

// The key is typed while the third conversion is awaited.
TEST(LiveReadout, KeyDuringAConversionCancelsItAndActsInTheSamePass) {
    Readout r;
    r.type_at_conversion(3, "g");
    ASSERT_EQ(r.run_until_conversion(5), TestMachine::Ended::waiting_for_keys);
    std::vector<Readout::Request> requests = r.requests();
    ASSERT_EQ(requests.size(), 5u);
    // The cancelled third request never gets a count.
    EXPECT_FALSE(requests[2].count);

    // The cancel byte at once, its echo, then the warm start of the new gain carrying the data
    // byte of the frame before it, then the next request.
    std::vector<WireByte> sent;
    for (const auto& b : r.m.port.wire())
        if (b.from_host) sent.push_back(b);
    size_t third = 0;
    // Finds the last 133 sent and steps back three bytes to the start of the request frame before
    // it.
    for (size_t i = 0; i < sent.size(); ++i)
        if (sent[i].value == 133) third = i - 3;
    ASSERT_GT(third, 0u);
    std::vector<int> after;
    // The loop takes at most 16 bytes and stops early if fewer were sent.
    for (size_t i = third; i < third + 16 && i < sent.size(); ++i) after.push_back(sent[i].value);
    EXPECT_EQ(after, (std::vector<int>{129, 0, 129, 133, 132, 0, 132, 4, 135, 139, 161, 135, 40,
                                       129, 0, 129}));
    // The cancel byte and the next host byte are 0.1 s apart.
    EXPECT_NEAR(sent[third + 4].time - sent[third + 3].time, 0.1, 1e-6);
    // Only the echo of the cancel byte may come from the module in that gap.
    std::vector<int> echoes;
    for (const auto& b : r.m.port.wire())
        if (!b.from_host && b.time > sent[third + 3].time && b.time < sent[third + 4].time)
            echoes.push_back(b.value);
    EXPECT_EQ(echoes, std::vector<int>{133});

    // No line for the cancelled request: the next reading takes its row.
    EXPECT_EQ(r.m.at(3, 1, 11), count_text(*requests[0].count));
    EXPECT_EQ(r.m.at(4, 1, 11), count_text(*requests[1].count));
    EXPECT_EQ(r.m.at(5, 1, 11), count_text(*requests[3].count));
    // Row 6 is blank from column 2 on; column 1 may hold the spinner of the pending fifth request.
    EXPECT_EQ(r.m.at(6, 2, 79), std::string(79, ' '));
    // The gain key takes effect in the same pass, and the frame's gain field at column 70 shows
    // the new gain.
    EXPECT_EQ(r.p.gain, 2);
    EXPECT_EQ(r.m.at(1, 70, 11), "  +/-    2x");
}

// One case goes to the scan screen and leaves it with Esc; the other opens the menu and leaves it
// with Enter.
TEST(LiveReadout, ReturnsFromTheScanScreenAndTheMenuRedrawOnABlankReadingArea) {
    for (std::string keys : {"n\x1b", "m\r"}) {
        Readout r;
        r.type_at_conversion(3, keys);
        ASSERT_EQ(r.run_until_conversion(5), TestMachine::Ended::waiting_for_keys);
        std::vector<Readout::Request> requests = r.requests();
        ASSERT_EQ(requests.size(), 5u);
        EXPECT_EQ(r.m.row(1), header + "  +/-    1x") << keys;
        // Rows 3 and 4 come back blank after the redraw, but the row counter is kept, so the
        // fourth request's reading still lands on row 5.
        EXPECT_EQ(r.m.rows(3, 4), "\n") << keys;
        EXPECT_EQ(r.m.at(5, 1, 11), count_text(*requests[3].count)) << keys;
        EXPECT_EQ(r.m.row(25), padded(help)) << keys;
        // Only the "n" case passes through the scan screen.
        EXPECT_EQ(r.m.terminal.showed("SCANNING  CONFIGURATION"), keys[0] == 'n') << keys;
    }
}

TEST(LiveReadout, StandbyHoldsItsRowAsksNothingAndBResumes) {
    Readout r;
    r.type_at_conversion(2, "b");
    double entered = 0;
    long sleeps_at_one_second = 0, sleeps_at_two_seconds = 0;
    std::string row_in_standby;
    long conversions_in_standby = 0;
    // Once the second conversion has started, the probes are set to run 1 s and 2 s later, and the
    // key that resumes is set for 3 s later.
    r.m.when([&] { return r.m.module.conversions_started() >= 2; },
             [&] {
                 entered = r.m.clock.absolute();
                 r.m.terminal.press_at(entered + 3, "b");
                 r.m.clock.schedule(entered + 1, [&] {
                     sleeps_at_one_second = r.m.clock.sleeps();
                     row_in_standby = r.m.row(4);
                 });
                 r.m.clock.schedule(entered + 2, [&] {
                     sleeps_at_two_seconds = r.m.clock.sleeps();
                     conversions_in_standby = r.m.module.conversions_started();
                 });
             });
    ASSERT_EQ(r.run_until_conversion(4), TestMachine::Ended::waiting_for_keys);

    EXPECT_EQ(row_in_standby, padded("   In standBy    "));
    // No conversion starts during standby.
    EXPECT_EQ(conversions_in_standby, 2);
    // Asleep until a key, waking at most once per clock tick.
    EXPECT_LE(sleeps_at_two_seconds - sleeps_at_one_second, 19);
    // B sent the register with the power-down bit, and again without it.
    std::vector<int> host = r.m.port.host_bytes();
    std::vector<int> high_bytes;
    // Picks out each 132 frame whose third byte is the 8-bit sum of the first two, and records the
    // byte that follows it.
    for (size_t i = 0; i + 3 < host.size(); ++i)
        if (host[i] == 132 && host[i + 2] == (132 + host[i + 1]) % 256)
            high_bytes.push_back(host[i + 3]);
    EXPECT_EQ(high_bytes, (std::vector<int>{1, 0}));
    // The reading after standby is written on the row that showed the standby text.
    std::vector<Readout::Request> requests = r.requests();
    ASSERT_EQ(requests.size(), 4u);
    // The second request is withdrawn by the key that enters standby.
    EXPECT_FALSE(requests[1].count);
    // The next request waits for the resuming key at 3 s.
    EXPECT_GE(requests[2].sent, entered + 3);
    EXPECT_EQ(r.m.at(4, 1, 11), count_text(*requests[2].count));
    EXPECT_EQ(r.p.readout_row, 5);
}

TEST(LiveReadout, EscInTheReadoutOrInItsMenuResetsTheModuleAndShowsTheSerialMenu) {
    for (std::string keys : {"\x1b", "m\x1b"}) {
        TestMachine m;
        m.write_file("KESTOVAN.CFG", first_start_file);
        // A 600 s limit ends the run if the reset and menu never come.
        m.clock.set_limit(m.clock.absolute() + 600);
        m.terminal.press(enter);
        // The keys are pressed at the moment the second conversion starts, so they arrive during a
        // reading.
        m.when([&] { return m.module.conversions_started() >= 2; },
               [&] { m.terminal.press_at(m.clock.absolute(), keys); });
        EXPECT_EQ(m.run(), -1);
        // The reset byte must be the last byte the host sends.
        EXPECT_EQ(m.port.host_bytes().back(), 0) << "the reset byte last";
        EXPECT_EQ(m.port.opens().back(), "COM1: 300");
        EXPECT_EQ(m.module.baud(), 300);
        // The first text stands while the module resets; the second is gone with the menu.
        EXPECT_TRUE(m.terminal.showed("         Reset           ")) << keys;
        EXPECT_EQ(m.at(6, 22, 26), "SERIAL COMMUNICATION  MENU") << keys;
    }
}

}  // namespace
}  // namespace kestovan::testing
