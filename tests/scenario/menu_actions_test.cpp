// The command actions that ask the operator or the module for a value, and the DAC screen,
// against the module model on virtual time.

#include <gtest/gtest.h>

#include "console/number_format.h"
#include "converter/checksum.h"
#include "converter/dac.h"
#include "menu/dac_screen.h"
#include "menu/menu_actions.h"
#include "session/sign_on.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

// Loads the first-start settings and signs on, then marks how many host bytes exist, so each test
// sees only the bytes its own actions send.
class MenuAction : public ::testing::Test {
  protected:
    void SetUp() override {
        m.load_first_start_settings();
        ASSERT_EQ(m.perform([](Program& p) { sign_on(p); }), TestMachine::Ended::returned);
        first_new_byte = m.port.host_bytes().size();
    }
    // Returns the host bytes sent after first_new_byte; tests move the mark before each case.
    std::vector<int> sent_since() const {
        std::vector<int> all = m.port.host_bytes();
        return {all.begin() + static_cast<long>(first_new_byte), all.end()};
    }
    // Types `keys`, then runs the action until it returns or waits for more keys.
    TestMachine::Ended run(void (*action)(Program&), const std::string& keys = "") {
        m.terminal.press(keys);
        return m.perform(action);
    }
    // Column is 1-based, so status_from(57) returns row 25 from column 57 on.
    std::string status_from(int column) const { return m.row(25).substr(column - 1); }

    TestMachine m;
    Program& p = m.program;
    size_t first_new_byte = 0;
};

TEST_F(MenuAction, ChannelOutsideZeroToSevenIsAskedAgain) {
    ASSERT_EQ(run(enter_channel, "8\r"), TestMachine::Ended::waiting_for_keys);
    // A rejected channel repeats the prompt and sends nothing.
    EXPECT_EQ(status_from(57), "Enter Channel? " + std::string(9, ' '));
    EXPECT_TRUE(sent_since().empty());

    struct Case {
        int dac_enable_bit;
        std::vector<int> frame;
    } cases[] = {{0, {1, 112, 113}}, {8, {1, 120, 121}}};
    for (const auto& c : cases) {
        first_new_byte = m.port.host_bytes().size();
        p.dac_enable_bit = static_cast<int16_t>(c.dac_enable_bit);
        // Set to 9 so the test can show that a channel change resets it to 1.
        p.stat_index = 9;
        // -1 is rejected like 8, then 7 is taken.
        ASSERT_EQ(run(enter_channel, "-1\r7\r"), TestMachine::Ended::returned);
        EXPECT_EQ(sent_since(), c.frame);
        EXPECT_EQ(p.channel, 7);
        EXPECT_EQ(p.stat_index, 1);
        EXPECT_EQ(m.row(25), std::string(80, ' '));
    }
}

TEST_F(MenuAction, OutputCodeTakesZeroTo255Only) {
    ASSERT_EQ(run(enter_output_code, "256\r-1\rx\r"), TestMachine::Ended::waiting_for_keys);
    EXPECT_TRUE(sent_since().empty());
    // The rejected 256 is left in digital_output_code, although nothing was sent.
    EXPECT_EQ(p.digital_output_code, 256);

    TestMachine::Ended ended = run(enter_output_code, "255\r");
    // The "x" line was answered with "Redo from start"; the 255 that follows is taken.
    EXPECT_EQ(ended, TestMachine::Ended::returned);
    // The third byte is the 8-bit sum: (2 + 255) % 256 = 1.
    EXPECT_EQ(sent_since(), (std::vector<int>{2, 255, 1}));
    EXPECT_EQ(p.digital_output_code, 255);

    first_new_byte = m.port.host_bytes().size();
    ASSERT_EQ(run(enter_output_code, "0\r"), TestMachine::Ended::returned);
    EXPECT_EQ(sent_since(), (std::vector<int>{2, 0, 2}));
}

TEST_F(MenuAction, DigitalInputsAreShownOnTheStatusLine) {
    m.module.set_digital_inputs(5);
    ASSERT_EQ(run(read_digital_inputs), TestMachine::Ended::returned);
    // The reply value is shown on the status line and kept in digital_input_value.
    EXPECT_EQ(sent_since(), (std::vector<int>{128, 76, 204}));
    EXPECT_EQ(status_from(57), "Digital input  5 " + std::string(7, ' '));
    EXPECT_EQ(p.digital_input_value, 5);

    // A wrong token leaves the action in the error report, waiting for a key.
    m.module.faults().wrong_token = true;
    EXPECT_EQ(run(read_digital_inputs), TestMachine::Ended::waiting_for_keys);
    EXPECT_NE(m.screen_text().find(" error    Digital In token wrong "), std::string::npos);
}

TEST_F(MenuAction, ChecksumThatAgreesIsClearedSoTheNextOneIsTheTokenAlone) {
    ASSERT_EQ(run(checksum_check), TestMachine::Ended::returned);
    // The sums agree, so rx_checksum is cleared to 0.
    EXPECT_EQ(sent_since(), (std::vector<int>{135, 1, 136}));
    EXPECT_EQ(status_from(57), "Checksum ok " + std::string(12, ' '));
    EXPECT_EQ(p.rx_checksum, 0);

    ASSERT_EQ(run(checksum_check), TestMachine::Ended::returned);
    // With the sum cleared, the module's reply to the second check is 135, and the host's running
    // sum equals the token alone.
    EXPECT_EQ(m.port.module_bytes().back(), 135);
    EXPECT_EQ(p.checksum_value, 135);
    EXPECT_EQ(p.rx_checksum, 0);
}

TEST_F(MenuAction, ChecksumMismatchShowsBothSumsInHexThenTheReport) {
    m.module.faults().bad_checksum = true;
    p.console.clear_screen();
    p.console.move_cursor(5, 1);
    ASSERT_EQ(run(checksum_check), TestMachine::Ended::waiting_for_keys);
    int module_sum = m.port.module_bytes().back();
    // The host's figure is taken as checksum_value plus the module's last byte, modulo 256.
    int host_sum = (p.checksum_value + module_sum) % 256;
    std::string module_hex = hex_text(module_sum), host_hex = hex_text(host_sum);
    // The fault makes the module's sum one above the host's, modulo 256.
    EXPECT_EQ(module_sum, (p.checksum_value + 1) % 256);
    std::string line = "T416 checksum (HEX) " + module_hex;
    // The module half is padded to 28 columns before the host half.
    line += std::string(28 - line.size(), ' ') + " BASIC checksum (HEX) " + host_hex;
    EXPECT_EQ(m.row(5), line + std::string(80 - line.size(), ' '));
    // Row 6 stays blank and the error report follows on row 7.
    EXPECT_EQ(m.rows(6, 7), "\n error    Checksum error");
}

TEST_F(MenuAction, SampleRateOutsideTenTo1027IsAskedAgainThenQuantised) {
    p.recalibration_due = FALSE;
    ASSERT_EQ(run(enter_sample_rate, "9.99\r1028\r"), TestMachine::Ended::waiting_for_keys);
    EXPECT_EQ(m.row(25),
              "            Enter sample rate between 10 and 1027 Hz ? " + std::string(25, ' '));
    // The recalibration flag is set even though both entries were rejected.
    EXPECT_EQ(p.recalibration_due, TRUE);

    ASSERT_EQ(run(enter_sample_rate, "1027\r"), TestMachine::Ended::returned);
    // 19531.25 / 1027 is about 19.02. The divisor kept is 19, which gives about 1027.96 Hz.
    EXPECT_FLOAT_EQ(p.sample_rate, 19531.25f / 19);
    EXPECT_EQ(p.control_reg_low, 19);
    EXPECT_EQ(p.control_reg_mid, 0);  // the warm start after the key builds the whole byte
    // Nothing goes to the module until the warm start.
    EXPECT_TRUE(sent_since().empty());
}

TEST_F(MenuAction, AveragingStepsWithPlusAndMinusAndIsSentOnceAfterEnter) {
    struct Case {
        int start;
        std::string keys;
        int exponent;
    } cases[] = {{15, "+\r", 0}, {0, "-\r", 15}, {3, std::string("x\0H+-+\r", 7), 4}, {5, "\r", 5}};
    for (const auto& c : cases) {
        first_new_byte = m.port.host_bytes().size();
        p.averaging_exponent = static_cast<int16_t>(c.start);
        ASSERT_EQ(run(adjust_averaging, c.keys), TestMachine::Ended::returned) << c.keys;
        EXPECT_EQ(p.averaging_exponent, c.exponent) << c.keys;
        // The factor is 2 to the power of the exponent.
        EXPECT_FLOAT_EQ(p.averaging_factor, static_cast<float>(1 << c.exponent));
        // Only one frame is sent, after Enter: code 4, the exponent, and their sum.
        EXPECT_EQ(sent_since(), (std::vector<int>{4, c.exponent, 4 + c.exponent})) << c.keys;
        // The Enter that ends the prompt is left in p.key.
        EXPECT_EQ(p.key, "\r");
    }
}

TEST_F(MenuAction, AveragingPromptShowsTheFactorAfterEachKeyAndSleepsBetweenKeys) {
    p.averaging_exponent = 15;
    p.averaging_factor = 32768;
    double t0 = m.clock.absolute();
    // The only key arrives after 600 s of virtual time.
    m.terminal.press_at(t0 + 600, "-");
    ASSERT_EQ(run(adjust_averaging), TestMachine::Ended::waiting_for_keys);
    // After "-", the status line shows the factor halved from 32768 to 16384.
    EXPECT_EQ(m.row(25), "Press + increase, - decrease averaging, Enter to continue 16384" +
                             std::string(17, ' '));
    // Ten minutes of thinking took a handful of passes, not millions.
    EXPECT_LT(m.terminal.screens().size(), 40u);
}

TEST_F(MenuAction, DacScreenAfterTheFirstSignOn) {
    ASSERT_EQ(run(dac_screen, "x"), TestMachine::Ended::waiting_for_keys);
    EXPECT_EQ(m.row(10), std::string(29, ' ') + "DAC A          DAC B" + std::string(31, ' '));
    EXPECT_EQ(m.row(12), std::string(29, ' ') + "0.0000         0.0005" + std::string(30, ' '));
    EXPECT_EQ(m.row(25), std::string(14, ' ') +
                             "1 for DAC A, 2 for DAC B, ESC to return    Resolution  1 / 10000  ");
    // Showing the screen sends nothing.
    EXPECT_TRUE(sent_since().empty());
}

TEST_F(MenuAction, DacVoltsBecomeCountsLimitedToOneTo10000) {
    struct Case {
        std::string keys;
        std::vector<int> sent;  // select the counter, count low, count high
        std::string shown;      // row 12 from column 30
    } cases[] = {
        {"15\r", {1, 245, 246, 7, 1, 8, 7, 0, 7}, "4.9995         0.0005"},
        {"20\r", {1, 246, 247, 7, 1, 8, 7, 0, 7}, "0.0000         0.0005"},
        {"12.5\r", {1, 245, 246, 7, 136, 143, 7, 19, 26}, "2.5000         0.0005"},
        {"22.5\r", {1, 246, 247, 7, 136, 143, 7, 19, 26}, "0.0000         2.5000"},
        {"10\r", {1, 245, 246, 7, 16, 23, 7, 39, 46}, "0.0000         0.0005"},
        {"2-1\r5.1\r1.23456\r", {1, 246, 247, 7, 165, 172, 7, 9, 16}, "0.0000         1.2346"},
    };
    for (const auto& c : cases) {
        // Both outputs are reset before each case, so the row of volts shown depends only on that
        // case's keys.
        TestMachine::Ended ended = m.perform([&](Program& p) {
            p.dac_a_volts = 0;
            p.dac_b_volts = 0.0005f;
        });
        ASSERT_EQ(ended, TestMachine::Ended::returned);
        first_new_byte = m.port.host_bytes().size();
        // The last case has rejected entries asked again, and it shows 1.23456 rounded to 1.2346.
        ASSERT_EQ(run(dac_screen, c.keys), TestMachine::Ended::waiting_for_keys) << c.keys;
        EXPECT_EQ(sent_since(), c.sent) << c.keys;
        EXPECT_EQ(m.at(12, 30, 21), c.shown) << c.keys;
    }
}

TEST_F(MenuAction, DacAccessCarriesTheChannelAndEnableBitsAndEscLeavesWithAClearScreen) {
    p.channel = 3;
    p.dac_enable_bit = 8;
    // The keys choose DAC A, enter 1 and leave with Esc, so nine bytes are sent.
    ASSERT_EQ(run(dac_screen, "1\x31\r\x1b"), TestMachine::Ended::returned);
    std::vector<int> sent = sent_since();
    ASSERT_EQ(sent.size(), 9u);
    // With channel 3 and enable bit 8, the second byte is 189 here, where the DAC screen cases
    // send 245 or 246.
    EXPECT_EQ(sent[1], 189);
    // Esc leaves all 25 rows blank.
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(m.row(r), std::string(80, ' ')) << r;

    // The control-word register of the timer is selected with bits 1-0 set as well.
    first_new_byte = m.port.host_bytes().size();
    // dac_setup is run on its own so its own register selection can be checked.
    ASSERT_EQ(m.perform(dac_setup), TestMachine::Ended::returned);
    EXPECT_EQ(sent_since()[1], 191);
}

}  // namespace
}  // namespace kestovan::testing
