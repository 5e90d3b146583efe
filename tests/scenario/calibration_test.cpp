// Warm start and calibrations against the module model: the frames on the wire, the replies read
// and the status line.

#include <gtest/gtest.h>

#include "session/calibration.h"
#include "session/sign_on.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

class Calibration : public ::testing::Test {
  protected:
    // Signs on with the first-start settings changed by `setup`; later bytes are what the test
    // looks at.
    template <class Setup>
    void sign_on_with(Setup&& setup) {
        m.load_first_start_settings();
        setup(p);
        ASSERT_EQ(m.perform([](Program& p) { sign_on(p); }), TestMachine::Ended::returned);
        first_new_byte = m.port.host_bytes().size();
        first_new_reply = m.port.module_bytes().size();
    }
    void sign_on_plain() {
        sign_on_with([](Program&) {});
    }
    std::vector<int> sent_since() const {
        std::vector<int> all = m.port.host_bytes();
        return {all.begin() + static_cast<long>(first_new_byte), all.end()};
    }
    std::vector<int> received_since() const {
        std::vector<int> all = m.port.module_bytes();
        return {all.begin() + static_cast<long>(first_new_reply), all.end()};
    }
    TestMachine::Ended run(void (*operation)(Program&)) { return m.perform(operation); }

    TestMachine m;
    Program& p = m.program;
    size_t first_new_byte = 0, first_new_reply = 0;
};

TEST_F(Calibration, AtGainOneTwoCalibrationsOnTheReferenceInputsAndNoWarmStart) {
    sign_on_plain();
    p.channel = 2;
    ASSERT_EQ(run(system_calibration), TestMachine::Ended::returned);
    EXPECT_EQ(sent_since(), (std::vector<int>{130, 112, 242, 131, 96, 227, 1, 32, 33}));
    // Each calibration answers with its token and a 24-bit reading.
    std::vector<int> replies = received_since();
    ASSERT_EQ(replies.size(), 8u);
    EXPECT_EQ(replies[0], 130);
    EXPECT_EQ(replies[4], 131);
    EXPECT_EQ(p.channel, 2);
    EXPECT_EQ(p.key, "F");
    EXPECT_EQ(p.recalibration_due, FALSE);
    EXPECT_EQ(p.stat_index, 1);
    EXPECT_EQ(m.row(25), std::string(26, ' ') + "Filter delay" + std::string(42, ' '));
}

TEST_F(Calibration, AtGainEightFullScaleAtGainOneAndTheOffsetAgainAtGainEight) {
    sign_on_with([](Program& p) {
        p.gain = 8;
        p.dac_enable_bit = 8;
        p.word_length_code = p.WORD16_CODE;
        p.bytes_per_reading = 2;
        p.word_bits = 16;
    });
    p.channel = 3;
    ASSERT_EQ(run(system_calibration), TestMachine::Ended::returned);
    // The warm start carries the data byte of the frame before it: the last DAC set-up byte 0,
    // later the full-scale calibration's 104. Register: gain code, 16-bit bipolar, 10 Hz.
    EXPECT_EQ(sent_since(), (std::vector<int>{132, 0,   132, 0,   7,   7,   161, 7, 168,  // gain 1
                                              130, 120, 250, 131, 104, 235,               //
                                              132, 104, 236, 12,  7,   19,  161, 7, 168,  // gain 8
                                              130, 120, 250, 1,   56,  57}));
    // Token and read-back per warm start; token and a 16-bit reading per calibration.
    EXPECT_EQ(received_since().size(), 4u + 3u + 3u + 4u + 3u);
    EXPECT_EQ(p.gain, 8);
    EXPECT_EQ(p.channel, 3);
    EXPECT_EQ(p.key, "O");
}

TEST_F(Calibration, CalibrationInStandbyLeavesStandbyFirstAndWidensItsWait) {
    sign_on_plain();
    p.standby = 1;
    p.key = "O";
    float timeout = p.reply_timeout;
    ASSERT_EQ(run(calibrate), TestMachine::Ended::returned);
    std::vector<int> sent = sent_since();
    ASSERT_EQ(sent.size(), 12u);
    // Warm start with the power-down bit clear, then the offset calibration on channel 7.
    EXPECT_EQ(std::vector<int>(sent.begin() + 3, sent.begin() + 5), (std::vector<int>{0, 135}));
    EXPECT_EQ(std::vector<int>(sent.begin() + 9, sent.end()), (std::vector<int>{130, 112, 242}));
    EXPECT_EQ(p.standby, 0);
    EXPECT_FLOAT_EQ(p.reply_timeout, timeout);
    EXPECT_EQ(m.at(25, 27, 18), "Offset Calibration");
}

TEST_F(Calibration, WarmStartSendsTheRegisterWithTheStandbyBitAndChecksTheReadBack) {
    sign_on_plain();
    p.standby = 1;
    p.cmd_data = 77;
    ASSERT_EQ(run(warm_start), TestMachine::Ended::returned);
    EXPECT_EQ(sent_since(), (std::vector<int>{132, 77, 209, 1, 135, 136, 161, 135, 40}));
    EXPECT_EQ(received_since(), (std::vector<int>{132, 1, 135, 161}));
    EXPECT_EQ(m.module.state().control_high, 1);
}

TEST_F(Calibration, WrongWarmStartTokenIsReported) {
    sign_on_plain();
    m.module.faults().wrong_token = true;
    EXPECT_EQ(run(warm_start), TestMachine::Ended::waiting_for_keys);
    EXPECT_NE(m.screen_text().find(" error    wrong warm start token"), std::string::npos);
}

TEST_F(Calibration, CalibrationReplyThatNeverComesEndsInTheTimeOut) {
    sign_on_plain();
    m.module.faults().silent = true;
    p.key = "F";
    double t0 = m.clock.absolute();
    EXPECT_EQ(run(calibrate), TestMachine::Ended::waiting_for_keys);
    // The reply time-out is widened by the filter delay and two seconds.
    EXPECT_NEAR(m.clock.absolute() - t0, 1 / 10.00064 + 2 + 0.03 + 2, 0.01);
    EXPECT_NE(m.screen_text().find(" error    Serial port time-out"), std::string::npos);
}

}  // namespace
}  // namespace kestovan::testing
