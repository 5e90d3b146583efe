// Sign-on, serial check, master reset and cancel against the module model on virtual time.

#include <gtest/gtest.h>

#include "link/cancel.h"
#include "link/link.h"
#include "session/sign_on.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

class SignOn : public ::testing::Test {
  protected:
    void SetUp() override { m.load_first_start_settings(); }
    TestMachine::Ended sign_on_now() {
        return m.perform([](Program& p) { sign_on(p); });
    }
    std::vector<WireByte> wire_from_host() const {
        std::vector<WireByte> w;
        for (const auto& b : m.port.wire())
            if (b.from_host) w.push_back(b);
        return w;
    }
    TestMachine m;
    Program& p = m.program;
};

TEST_F(SignOn, CleanSignOnPutsTheBytesOnTheWireInOrderAndOnTime) {
    double t0 = m.clock.absolute();
    ASSERT_EQ(sign_on_now(), TestMachine::Ended::returned);

    const double byte_at_300 = 10.0 / 300;
    std::vector<WireByte> host = wire_from_host();
    ASSERT_GE(host.size(), 16u);
    // Probe 0.2 s after the attempt starts; its answer 3 within the next 0.2 s.
    EXPECT_EQ(host[0].value, 0);
    EXPECT_NEAR(host[0].time - t0, 0.2, 1e-6);
    // 136 0.2 s after the probe check, the rate index 0.1 s after it.
    EXPECT_EQ(host[1].value, 136);
    EXPECT_NEAR(host[1].time - t0, 0.6, 1e-6);
    EXPECT_EQ(host[2].value, 0);
    EXPECT_NEAR(host[2].time - host[1].time, 0.1, 1e-6);
    // The echo comes back at 300 baud; the port reopens at 9600 and 0.1 s later the 0 ends the
    // echo phase, followed at once by the mode-register block.
    double echo_at = host[2].time + 2 * byte_at_300;
    EXPECT_NEAR(host[3].time - echo_at, 0.1, 1e-6);
    std::vector<int> after_echo;
    for (size_t i = 3; i < 16; ++i) after_echo.push_back(host[i].value);
    EXPECT_EQ(after_echo, (std::vector<int>{0, 0, 135, 135, 161, 135, 40, 0, 0, 0, 0, 1, 1}));
    for (size_t i = 4; i < 16; ++i) EXPECT_NEAR(host[i].time, host[3].time, 1e-6);

    std::vector<int> module = m.port.module_bytes();
    ASSERT_GE(module.size(), 5u);
    EXPECT_EQ(std::vector<int>(module.begin(), module.begin() + 5),
              (std::vector<int>{3, 0, 0, 135, 161}));
    EXPECT_EQ(m.port.opens(), (std::vector<std::string>{"COM1: 300", "COM1: 9600"}));
    EXPECT_EQ(p.recalibration_due, TRUE);
    EXPECT_EQ(p.dac_init_pending, FALSE);
    EXPECT_FLOAT_EQ(p.reply_timeout, 1 / 10.00064f + 2);
}

// The sign-on absorbs port failures and tries again; a byte out of range is no port failure
// and ends in the report at once instead of in 20 s of attempts.
TEST_F(SignOn, AnExponentOutOfByteRangeEndsInTheProgramFaultReport) {
    p.averaging_exponent = 300;
    double t0 = m.clock.absolute();
    EXPECT_EQ(sign_on_now(), TestMachine::Ended::waiting_for_keys);
    EXPECT_LT(m.clock.absolute() - t0, 2.0);
    EXPECT_TRUE(m.terminal.showed(" error    Program fault: byte value 300 outside 0 to 255"));
    EXPECT_FALSE(m.terminal.showed("can't sign on"));
    // The block stops before the averaging frame: the last bytes are the second register frame.
    std::vector<int> host = m.port.host_bytes();
    ASSERT_GE(host.size(), 3u);
    EXPECT_EQ(std::vector<int>(host.end() - 3, host.end()), (std::vector<int>{161, 135, 40}));
}

TEST_F(SignOn, FirstSignOnSetsUpTheDacTimerAndLaterOnesDoNot) {
    ASSERT_EQ(sign_on_now(), TestMachine::Ended::returned);
    std::vector<int> host = m.port.host_bytes();
    std::vector<int> dac(host.begin() + 16, host.end());
    // Per counter: select the control word (channel 7 * 16 | 135), the word, select the counter,
    // count low, count high.
    EXPECT_EQ(dac, (std::vector<int>{1, 247, 248, 7, 52,  59,  1, 244, 245, 7, 16, 23, 7, 39, 46,
                                     1, 247, 248, 7, 114, 121, 1, 245, 246, 7, 16, 23, 7, 39, 46,
                                     1, 247, 248, 7, 178, 185, 1, 246, 247, 7, 1,  8,  7, 0,  7}));
    EXPECT_FLOAT_EQ(p.dac_b_volts, 0.0005f);

    size_t before = m.port.host_bytes().size();
    p.timer_mark = 0;
    m.perform([](Program& p) {
        send_reset_byte(p);
        sign_on(p);
    });
    EXPECT_EQ(m.port.host_bytes().size() - before, 1 + 16u);
}

TEST_F(SignOn, SilentModuleGivesUpAfter49AttemptsInAbout20Seconds) {
    m.module.faults().silent = true;
    double t0 = m.clock.absolute();
    EXPECT_EQ(sign_on_now(), TestMachine::Ended::waiting_for_keys);
    EXPECT_EQ(p.sign_on_attempts, 50);
    EXPECT_EQ(m.port.host_bytes(), std::vector<int>(49, 0));
    EXPECT_NEAR(m.clock.absolute() - t0, 49 * 0.4, 1e-6);
    EXPECT_EQ(m.rows(11, 12), "\n error    can't sign on");
    EXPECT_EQ(m.at(10, 30, 11), "Signing on ");
}

TEST_F(SignOn, WrongRateEchoes49TimesReportBadBaud) {
    m.module.faults().wrong_rate_echo = true;
    double t0 = m.clock.absolute();
    EXPECT_EQ(sign_on_now(), TestMachine::Ended::waiting_for_keys);
    // Each attempt: the 0.2 s pauses around the probe and before the request, 0.1 s between 136
    // and the index, then the index and its echo on the line at 300 baud (10 bits a byte).
    EXPECT_NEAR(m.clock.absolute() - t0, 49 * (0.2 + 0.2 + 0.2 + 0.1 + 2 * 10.0 / 300), 1e-6);
    EXPECT_TRUE(m.screen_text().find(" error    Bad baud ") != std::string::npos);
    int rate_requests = 0;
    for (int b : m.port.host_bytes()) rate_requests += b == 136;
    EXPECT_EQ(rate_requests, 49);
}

TEST_F(SignOn, ReadBackMismatchBeepsAndRetriesFrom300Baud) {
    m.module.faults().wrong_read_back = true;
    m.clock.schedule(m.clock.absolute() + 3, [&] { m.module.faults().wrong_read_back = false; });
    EXPECT_EQ(sign_on_now(), TestMachine::Ended::returned);
    EXPECT_GE(m.terminal.bells(), 1);
    std::vector<std::string> opens = m.port.opens();
    ASSERT_GE(opens.size(), 4u);
    EXPECT_EQ(opens[2], "COM1: 300");
    EXPECT_EQ(opens.back(), "COM1: 9600");
}

TEST_F(SignOn, ReadBackThatNeverMatchesEndsInBadModeRegisters) {
    m.module.faults().wrong_read_back = true;
    EXPECT_EQ(sign_on_now(), TestMachine::Ended::waiting_for_keys);
    EXPECT_TRUE(m.screen_text().find(" error    Bad mode registers ") != std::string::npos);
    EXPECT_EQ(p.sign_on_attempts, 50);
}

TEST_F(SignOn, ReadBackDifferingOnlyInTheModeBitsIsAccepted) {
    m.module.faults().mode_bits_in_read_back = true;
    EXPECT_EQ(sign_on_now(), TestMachine::Ended::returned);
    EXPECT_EQ(m.port.module_bytes()[2], 0xE0);
    EXPECT_EQ(p.sign_on_attempts, 1);
}

TEST_F(SignOn, PortThatCannotBeOpenedIsShownWhileRetryingAndNamedWhenItGivesUp) {
    m.port.disconnect();
    double t0 = m.clock.absolute();
    EXPECT_EQ(sign_on_now(), TestMachine::Ended::waiting_for_keys);
    // From the first screen of the sign-on on, the status line says why nothing happens.
    const std::string& first = m.terminal.screens().front();
    EXPECT_EQ(first.substr(9 * 81, 80), blanks(29) + "Signing on" + blanks(41));
    EXPECT_EQ(first.substr(24 * 81, 80),
              "COM1: (simulated): no such device, retrying" + blanks(80 - 43));
    EXPECT_NEAR(m.clock.absolute() - t0, 49 * 0.4, 1e-6);
    EXPECT_EQ(m.rows(11, 12), "\n error    Serial port failure: COM1: (simulated): no such device");
    EXPECT_EQ(m.row(25), blanks(80));
    EXPECT_TRUE(m.port.host_bytes().empty());

    // Plugged in again: the next sign-on simply opens the device again.
    m.port.reconnect();
    EXPECT_EQ(sign_on_now(), TestMachine::Ended::returned);
}

TEST_F(SignOn, MasterResetLeavesThePortAt300) {
    ASSERT_EQ(sign_on_now(), TestMachine::Ended::returned);
    m.console.clear_screen();
    EXPECT_EQ(m.perform([](Program& p) { master_reset(p); }), TestMachine::Ended::returned);
    EXPECT_EQ(m.port.host_bytes().back(), 0);
    EXPECT_EQ(m.port.opens().back(), "COM1: 300");
    EXPECT_EQ(m.row(1), "         Reset           Clearing serial buffer" + std::string(33, ' '));
    EXPECT_EQ(m.module.baud(), 300);
}

TEST_F(SignOn, MasterResetWithoutAnAnswerIsReported) {
    ASSERT_EQ(sign_on_now(), TestMachine::Ended::returned);
    m.module.faults().silent = true;
    p.rx_byte = 0;
    EXPECT_EQ(m.perform([](Program& p) { master_reset(p); }), TestMachine::Ended::waiting_for_keys);
    EXPECT_TRUE(m.screen_text().find(" error    T417 did not respond correctly to Master Reset") !=
                std::string::npos);
}

TEST_F(SignOn, KeyDuringACancellableWaitCancelsTheConversion) {
    ASSERT_EQ(sign_on_now(), TestMachine::Ended::returned);
    p.cmd_code = 129;
    p.cmd_data = 0;
    send_command(p);
    p.expected_bytes = 4;
    p.console.move_cursor(5, 1);
    m.terminal.press_at(m.clock.absolute() + 0.01, "m");
    EXPECT_EQ(m.perform([](Program& p) { await_reply(p, true); }), TestMachine::Ended::returned);
    EXPECT_EQ(p.wait_aborted, TRUE);
    EXPECT_EQ(p.key, "M");
    EXPECT_EQ(m.port.host_bytes().back(), 133);
    EXPECT_EQ(p.rx_byte, 133);
    EXPECT_EQ(m.at(5, 1, 1), "*");  // written once, then held for the rest of the tick
    EXPECT_EQ(waiting_count(p), 0);
}

TEST_F(SignOn, SpinnerTurnsOncePerClockTickWhileAConversionIsAwaited) {
    p.averaging_exponent = 4;  // 16 conversions at 10 Hz: the reply takes 1.6 s
    ASSERT_EQ(sign_on_now(), TestMachine::Ended::returned);
    p.console.clear_screen();
    p.console.move_cursor(5, 1);
    size_t screens_before = m.terminal.screens().size();
    p.cmd_code = 129;
    p.cmd_data = 0;
    send_command(p);
    p.expected_bytes = 4;
    double t0 = m.clock.absolute();
    ASSERT_EQ(m.perform([](Program& p) { await_reply(p, true); }), TestMachine::Ended::returned);
    double waited = m.clock.absolute() - t0;
    // The request waits on the line behind the DAC set-up's 45 bytes (about 47 ms at 9600).
    EXPECT_NEAR(waited, 1.6 + 0.047 + 0.007, 0.005);
    EXPECT_EQ(p.wait_aborted, FALSE);
    EXPECT_EQ(waiting_count(p), 4);
    int turns = static_cast<int>(m.terminal.screens().size() - screens_before);
    int ticks = static_cast<int>(waited / clock_tick_seconds);
    EXPECT_GE(turns, ticks - 1);
    EXPECT_LE(turns, ticks + 1);
}

TEST_F(SignOn, CancelWithoutAnEchoIsReported) {
    ASSERT_EQ(sign_on_now(), TestMachine::Ended::returned);
    m.module.faults().silent = true;
    m.terminal.press("k");
    p.expected_bytes = 4;
    EXPECT_EQ(m.perform([](Program& p) { await_reply(p, true); }),
              TestMachine::Ended::waiting_for_keys);
    EXPECT_TRUE(m.screen_text().find(" error   no response to cancel") != std::string::npos);
}

}  // namespace
}  // namespace kestovan::testing
