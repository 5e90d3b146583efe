// Warm start and calibrations against the module model: the frames on the wire, the replies read
// and the status line.

#include <gtest/gtest.h>

#include <algorithm>

#include "scan/scan_configuration.h"
#include "scan_scenario.h"
#include "session/calibration.h"
#include "session/sign_on.h"
#include "support/readout_run.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

using Ints = std::vector<int>;

// The calibration frames of the first-start settings (24-bit words, DAC disabled): the offset on
// input 7 and the full scale on input 6.
const Ints offset_frame = {130, 112, 242};
const Ints full_scale_frame = {131, 96, 227};

// Where each calibration frame stands among `bytes`, in order.
std::vector<size_t> calibration_frames(const Ints& bytes) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
        Ints three(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i) + 3);
        if (three == offset_frame || three == full_scale_frame) at.push_back(i);
    }
    return at;
}

// Where each calibration frame on any channel stands among `bytes`, in order.
std::vector<size_t> any_calibration_frames(const Ints& bytes) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 <= bytes.size(); ++i)
        if ((bytes[i] == 130 || bytes[i] == 131) && bytes[i + 2] == (bytes[i] + bytes[i + 1]) % 256)
            at.push_back(i);
    return at;
}

// True when some screen shown so far had `text` on the status line from column 27.
bool status_showed(const TestMachine& m, const std::string& text) {
    for (const std::string& screen : m.terminal.screens())
        if (screen.compare(24 * 81 + 26, text.size(), text) == 0) return true;
    return false;
}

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
    template <class Operation>
    TestMachine::Ended run(Operation&& operation) {
        return m.perform(operation);
    }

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

TEST(CalibrationCancel, KeysOtherThanEscWaitWhileTheCalibrationRunsAndEscBehindThemCancelIt) {
    struct Case {
        const char* keys;  // typed while the first calibration runs
        bool finished;
        const char* left;  // still waiting afterwards
    } cases[] = {
        {" ", true, " "},
        {"q\r", true, "q\r"},
        {"x\x1bQ", false, "xQ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TestMachine fresh;
        fresh.load_first_start_settings();
        ASSERT_EQ(fresh.perform([](Program& p) { sign_on(p); }), TestMachine::Ended::returned);
        fresh.program.channel = 2;
        size_t first = fresh.port.host_bytes().size();
        fresh.when([&] { return calibration_frames(fresh.port.host_bytes()).size() >= 1; },
                   [&] { fresh.terminal.press_at(fresh.clock.absolute(), c.keys); });
        bool finished = !c.finished;
        ASSERT_EQ(fresh.perform([&](Program& p) { finished = system_calibration(p); }),
                  TestMachine::Ended::returned);
        EXPECT_EQ(finished, c.finished);
        Ints sent = fresh.port.host_bytes();
        sent.erase(sent.begin(), sent.begin() + static_cast<long>(first));
        if (c.finished) {
            EXPECT_EQ(sent, (Ints{130, 112, 242, 131, 96, 227, 1, 32, 33}));
        } else {
            // The cancel byte at once, then the channel select: no full-scale calibration.
            EXPECT_EQ(sent, (Ints{130, 112, 242, 133, 1, 32, 33}));
            EXPECT_EQ(fresh.row(25).substr(26, 21), "Calibration cancelled");
        }
        fresh.console.pump();
        std::string left;
        for (std::string k = fresh.console.take_key(true); !k.empty();
             k = fresh.console.take_key(true))
            left += k;
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(fresh.program.recalibration_due, FALSE);
        EXPECT_EQ(fresh.program.channel, 2);
    }
}

// At gain 8 the readout's entry calibrates three times. Esc during any of them sends the cancel
// byte and no further calibration; the converter gets its gain back and the readout goes on,
// where M opens the menu and S calibrates again in full.
TEST(CalibrationCancel, EscDuringEachCalibrationOfTheReadoutsEntryEndsTheSequence) {
    for (size_t cancelled : {1u, 2u, 3u}) {
        SCOPED_TRACE(cancelled);
        Readout r;
        r.p.gain = 8;
        r.m.when([&] { return calibration_frames(r.m.port.host_bytes()).size() >= cancelled; },
                 [&] { r.m.terminal.press_at(r.m.clock.absolute(), esc); });
        // The menu takes S; the run ends when it waits for its next key.
        r.type_at_conversion(3, "MS");
        ASSERT_EQ(r.run(), TestMachine::Ended::waiting_for_keys) << r.m.screen_text();

        Ints sent = r.m.port.host_bytes();
        std::vector<size_t> frames = calibration_frames(sent);
        ASSERT_EQ(frames.size(), cancelled + 3);
        size_t after = frames[cancelled - 1] + 3;
        EXPECT_EQ(sent[after], 133);
        // Before S: the gain back at 8 when the cancel came at gain 1, the channel, readings.
        Ints rest(sent.begin() + static_cast<long>(after) + 1,
                  sent.begin() + static_cast<long>(frames[cancelled]));
        if (cancelled < 3) {
            ASSERT_GE(rest.size(), 3u);
            EXPECT_EQ(rest[0], 132);
        }
        EXPECT_NE(find_sequence(rest, {1, 32, 33}), std::string::npos);
        EXPECT_NE(find_sequence(rest, {129, 0, 129}), std::string::npos);
        EXPECT_TRUE(status_showed(r.m, "Calibration cancelled"));
        EXPECT_TRUE(r.m.terminal.showed("G) Gain setting           8 "));
        EXPECT_EQ(r.p.gain, 8);
        EXPECT_EQ(r.p.channel, 2);
    }
}

// "Calibration cancelled" stays on the status line 2 s, or until a key typed after it showed,
// before the next screen takes its place: in the command menu after O and F, in the readout after O
// and after the system calibration S starts.
TEST(CalibrationCancel, TheCancelStaysInViewTwoSecondsOrUntilAKey) {
    struct Case {
        const char* name;
        const char* keys;    // typed at the third conversion; the last starts a calibration
        size_t calibration;  // the calibration frame Esc is typed during (the entry makes two)
        double key_after;    // a key typed this long after the text showed; 0 for none
        double gone_after;   // when the next screen is drawn, after the text showed
        const char* next;    // what row 25 shows then, from column 1
    } cases[] = {
        {"menu O", "MO", 3, 0, 2.0, ""},
        {"menu F", "MF", 3, 0, 2.0, ""},
        {"menu F, then G", "MF", 3, 0.5, 0.5, ""},
        {"readout O", "O", 3, 0, 2.0, "SPACE=MAX-MIN, M=command Menu"},
        {"readout S, then Space", "S", 3, 1.0, 1.0, "SPACE=MAX-MIN, M=command Menu"},
        {"readout S", "S", 4, 0, 2.0, "SPACE=MAX-MIN, M=command Menu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Readout r;
        r.type_at_conversion(3, c.keys);
        r.m.when(
            [&] { return any_calibration_frames(r.m.port.host_bytes()).size() >= c.calibration; },
            [&] { r.m.terminal.press_at(r.m.clock.absolute(), esc); });
        bool menu = c.keys[0] == 'M';
        auto cancelled_shows = [&] { return r.m.at(25, 27, 21) == "Calibration cancelled"; };
        r.m.when(cancelled_shows, [&] {
            double now = r.m.clock.absolute();
            if (c.key_after > 0) r.m.terminal.press_at(now + c.key_after, menu ? "G" : " ");
        });
        r.m.stop_when([&] { return r.m.module.conversions_started() >= 4; });
        r.run();

        // When the text was first shown, and when a screen without it followed.
        const auto& screens = r.m.terminal.screens();
        const auto& times = r.m.terminal.screen_times();
        auto shows = [](const std::string& screen) {
            return screen.compare(24 * 81 + 26, 21, "Calibration cancelled") == 0;
        };
        auto first = std::find_if(screens.begin(), screens.end(), shows);
        ASSERT_NE(first, screens.end()) << r.m.screen_text();
        auto next = std::find_if_not(first, screens.end(), shows);
        ASSERT_NE(next, screens.end()) << r.m.screen_text();
        double shown = times[static_cast<size_t>(first - screens.begin())];
        double gone = times[static_cast<size_t>(next - screens.begin())];
        // The cancel byte and its answer take a tenth of a second at 9600 baud.
        EXPECT_GE(gone - shown, c.gone_after);
        EXPECT_LT(gone - shown, c.gone_after + 0.25);
        if (menu) {
            EXPECT_EQ(next->substr(81 + 29, 13), "COMMAND  MENU");
            // A G typed while the text showed acts once it is gone.
            EXPECT_EQ(r.p.gain, c.key_after > 0 ? 2 : 1);
        } else {
            EXPECT_EQ(next->substr(24 * 81, std::string(c.next).size()), c.next);
        }
    }
}

// Esc typed with the key that starts a calibration, before it began, is no cancel: the calibration
// runs to its end, and the Esc then leaves the menu and the readout as it always does.
TEST(CalibrationCancel, EscTypedBeforeTheCalibrationBeganLeavesTheReadout) {
    for (const char* keys : {"MO\x1b", "O\x1b", "MS\x1b", "S\x1b"}) {
        SCOPED_TRACE(keys);
        Readout r;
        r.type_at_conversion(3, keys);
        ASSERT_EQ(r.run(), TestMachine::Ended::returned) << r.m.screen_text();
        Ints sent = r.m.port.host_bytes();
        std::vector<size_t> frames = any_calibration_frames(sent);
        ASSERT_GE(frames.size(), 3u);
        // No cancel byte right behind the calibration frame: the calibration ran to its end.
        ASSERT_GT(sent.size(), frames.back() + 3);
        EXPECT_NE(sent[frames.back() + 3], 133);
        EXPECT_FALSE(status_showed(r.m, "Calibration cancelled"));
        EXPECT_EQ(r.p.key, esc);
        // The master reset of the Esc, its byte 0 last on the wire.
        EXPECT_EQ(sent.back(), 0);
    }
}

TEST(CalibrationCancel, EscDuringTheScanStartsCalibrationReturnsToTheScanScreen) {
    TestMachine m;
    m.load_first_start_settings();
    ASSERT_EQ(m.perform([](Program& p) { sign_on(p); }), TestMachine::Ended::returned);
    m.clock.set_limit(m.clock.absolute() + 600);
    Program& p = m.program;
    p.channel = 2;
    p.scan_type = 1;
    p.scan_interval = 2.0;
    p.channel_codes = {0x00, 16, 16, 16, 16, 16};
    p.channel_points = {1, 0, 0, 0, 0, 0};
    p.scan_points_total = 1;
    size_t first = m.port.host_bytes().size();
    m.when([&] { return calibration_frames(m.port.host_bytes()).size() >= 1; },
           [&] { m.terminal.press_at(m.clock.absolute(), esc); });
    m.terminal.press(enter);
    ASSERT_EQ(m.perform(open_scan_configuration), TestMachine::Ended::waiting_for_keys);

    Ints sent = m.port.host_bytes();
    sent.erase(sent.begin(), sent.begin() + static_cast<long>(first));
    std::vector<size_t> frames = calibration_frames(sent);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Ints(sent.begin() + static_cast<long>(frames[0]), sent.end()),
              (Ints{130, 112, 242, 133, 1, 32, 33}));
    EXPECT_TRUE(status_showed(m, "Calibration cancelled"));
    EXPECT_EQ(m.row(1).substr(26, 23), "SCANNING  CONFIGURATION");
    EXPECT_EQ(p.recalibration_due, FALSE);
}

}  // namespace
}  // namespace kestovan::testing
