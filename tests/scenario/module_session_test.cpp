// A session with a module held open by a program, on the test machine: what open, the operations
// and close put on the wire, the readings they hand on, and every way an operation ends.

#include "module_session/module_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "module_session/session_settings.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

// Host frames on the wire: code, data, in order (single bytes such as the reset and the cancel
// appear as a code with data -1).
struct Frame {
    double time;
    int code, data;
};

std::vector<Frame> host_frames(const TestMachine& m, size_t from = 0) {
    std::vector<Frame> frames;
    std::vector<WireByte> host;
    for (size_t i = from; i < m.port.wire().size(); ++i)
        if (m.port.wire()[i].from_host) host.push_back(m.port.wire()[i]);
    for (size_t i = 0; i < host.size();) {
        if (i + 2 < host.size() && (host[i].value + host[i + 1].value) % 256 == host[i + 2].value) {
            frames.push_back({host[i].time, host[i].value, host[i + 1].value});
            i += 3;
        } else {
            frames.push_back({host[i].time, host[i].value, -1});
            i += 1;
        }
    }
    return frames;
}

size_t count_code(const std::vector<Frame>& frames, int code, int data = -2) {
    return std::count_if(frames.begin(), frames.end(), [&](const Frame& f) {
        return f.code == code && (data == -2 || f.data == data);
    });
}

struct Session {
    Session() {
        PortMap ports;
        EXPECT_EQ(load_session_settings({}, m.program, ports), std::nullopt);
        m.clock.set_limit(m.clock.absolute() + 3600);
    }
    // Opens, then changes to channel 2 at about 1000 Hz, so readings come fast.
    void open_fast() {
        session.open();
        SettingsChange fast;
        fast.channel = 2;
        fast.rate = 1000;
        session.configure(fast);
    }
    size_t wire_mark() const { return m.port.wire().size(); }

    TestMachine m;
    ModuleSession session{m.program};
};

// Open signs on in live operation, checks the version, selects the channel and calibrates; it
// leaves the DAC outputs alone (no timer access). Close is the master reset.
TEST(ModuleSession, OpenSignsOnIntoLiveOperationAndCloseResets) {
    Session s;
    s.session.open();
    EXPECT_TRUE(s.session.is_open());
    std::vector<Frame> frames = host_frames(s.m);
    EXPECT_EQ(count_code(frames, 136), 1u) << "one rate request";
    EXPECT_EQ(count_code(frames, 134), 1u) << "the version command";
    EXPECT_EQ(count_code(frames, 130), 1u) << "offset calibration";
    EXPECT_EQ(count_code(frames, 131), 1u) << "full-scale calibration";
    EXPECT_EQ(count_code(frames, 7), 0u) << "no DAC timer byte";
    size_t mark = s.wire_mark();
    EXPECT_EQ(s.session.close(), std::nullopt);
    EXPECT_FALSE(s.session.is_open());
    std::vector<Frame> closing = host_frames(s.m, mark);
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing[0].code, 0);
    EXPECT_FALSE(s.m.port.is_open());
    EXPECT_EQ(s.session.close(), std::nullopt) << "a second close does nothing";
    EXPECT_THROW(s.session.read({.count = 1}), SessionUsageError);
}

// Readings are the module's counts in order; the checksum is asked for at least every two
// seconds of reading and at the end, and no reading is handed on that a check does not cover.
TEST(ModuleSession, ReadingsComeCheckedAtLeastEveryTwoSecondsAndAtTheEnd) {
    Session s;
    s.session.open();  // 10 Hz: 0.1 s a reading
    size_t mark = s.wire_mark();
    double start = s.m.clock.absolute();
    std::vector<LiveReading> readings = s.session.read({.count = 55});
    ASSERT_EQ(readings.size(), 55u);
    std::vector<Frame> frames = host_frames(s.m, mark);
    EXPECT_EQ(count_code(frames, 129), 55u);
    std::vector<double> checks;
    for (const Frame& f : frames)
        if (f.code == 135) checks.push_back(f.time);
    ASSERT_GE(checks.size(), 3u);
    EXPECT_LE(checks.front() - start, 2.2);
    for (size_t i = 1; i < checks.size(); ++i) EXPECT_LE(checks[i] - checks[i - 1], 2.2);
    EXPECT_GT(frames.back().time, frames[frames.size() - 2].time - 1e-9);
    EXPECT_EQ(frames.back().code, 135) << "the last exchange of the call is the check";
    for (const LiveReading& r : readings) {
        EXPECT_EQ(r.channel, 7);
        EXPECT_NEAR(r.volts, 0.0, 1e-5);  // the zero input
    }
    for (size_t i = 1; i < readings.size(); ++i)
        EXPECT_GT(readings[i].utc_ns, readings[i - 1].utc_ns);
    // Read for a time instead: readings come until it is up.
    std::vector<LiveReading> timed = s.session.read({.seconds = 1.0});
    EXPECT_GE(timed.size(), 9u);
    EXPECT_LE(timed.size(), 11u);
}

// A garbled byte on the line reads as a plausible count; the checksum shows it, and the call ends
// in a failure that hands on none of the readings, with the module reset and the session closed.
TEST(ModuleSession, AGarbledReadingFailsTheCheckAndNothingIsHandedOn) {
    Session s;
    s.open_fast();
    // A count byte, the one right after a reply's token, goes out garbled.
    s.m.when(
        [&] {
            const std::vector<WireByte>& wire = s.m.port.wire();
            return s.m.module.conversions_started() >= 10 && wire.size() > 2 &&
                   !wire.back().from_host && wire.back().value == 129 &&
                   wire[wire.size() - 2].from_host;
        },
        [&] { s.m.module.faults().corrupt_next_bytes = 1; });
    try {
        s.session.read({.count = 30});
        FAIL() << "the garbled reading was handed on";
    } catch (const SessionFailure& f) {
        EXPECT_EQ(f.kind, SessionFailure::Kind::module);
        EXPECT_EQ(f.message, "Checksum error");
        EXPECT_NE(f.text().find(" at "), std::string::npos) << f.text();
    }
    EXPECT_FALSE(s.session.is_open());
    EXPECT_EQ(host_frames(s.m).back().code, 0) << "the master reset";
}

// Each failure has its kind, and leaves the session closed.
TEST(ModuleSession, FailuresAreTimeOutsPortFailuresOrWrongAnswers) {
    struct Row {
        const char* name;
        std::function<void(Session&)> fault;
        SessionFailure::Kind kind;
        const char* message;
    };
    const Row rows[] = {
        {"silent", [](Session& s) { s.m.module.faults().silent = true; },
         SessionFailure::Kind::timeout, "can't sign on"},
        {"wrong token", [](Session& s) { s.m.module.faults().wrong_token = true; },
         SessionFailure::Kind::module, "version command failure"},
        {"module gone during readings",
         [](Session& s) {
             s.m.when([&s] { return s.m.module.conversions_started() >= 3; },
                      [&s] { s.m.port.disconnect(); });
         },
         SessionFailure::Kind::port, "Serial port failure: COM1: (simulated): the device hung up"},
        {"no port", [](Session& s) { s.m.port.disconnect(); }, SessionFailure::Kind::port, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Session s;
        row.fault(s);
        try {
            s.session.open();
            s.session.read({.count = 10});
            FAIL() << "no failure";
        } catch (const SessionFailure& f) {
            EXPECT_EQ(f.kind, row.kind);
            if (*row.message) {
                EXPECT_EQ(f.message, row.message);
            }
        }
        EXPECT_FALSE(s.session.is_open());
        EXPECT_FALSE(s.m.port.is_open());
    }
}

// A port that cannot be opened fails at once: no 20 s of sign-on attempts.
TEST(ModuleSession, APortThatCannotBeOpenedFailsAtOnce) {
    Session s;
    s.m.port.disconnect();
    double start = s.m.clock.absolute();
    EXPECT_THROW(s.session.open(), SessionFailure);
    EXPECT_LT(s.m.clock.absolute() - start, 1.0);
}

// A signal while a conversion is awaited withdraws it (the cancel byte) and leaves the session in
// live operation: the next call reads on without a new sign-on.
TEST(ModuleSession, AnInterruptedReadCancelsItsRequestAndTheSessionGoesOn) {
    Session s;
    s.session.open();
    s.m.when([&] { return s.m.module.conversions_started() >= 4; },
             [&] { s.m.terminal.terminate_at(s.m.clock.absolute(), 130); });
    EXPECT_THROW(s.session.read({.count = 100}), TerminateRequest);
    std::vector<Frame> frames = host_frames(s.m);
    EXPECT_EQ(frames.back().code, 133);
    EXPECT_TRUE(s.session.is_open());
    size_t mark = s.wire_mark();
    EXPECT_EQ(s.session.read({.count = 3}).size(), 3u);
    std::vector<Frame> after = host_frames(s.m, mark);
    EXPECT_EQ(count_code(after, 136), 0u) << "no new sign-on";
    EXPECT_EQ(after.front().code, 129);
}

// Settings are sent as the command menu sends them, and only what changed: the register with a
// warm start, the averaging with command 4, the channel byte; a change of polarity or rate brings
// the system calibration. The rate reported is the converter's step.
TEST(ModuleSession, ConfigureSendsWhatChangedAsTheMenuDoes) {
    Session s;
    s.session.open();
    // The commands of the frames sent, the two register frames after a warm start left out.
    auto commands = [](const std::vector<Frame>& frames) {
        std::vector<int> codes;
        for (size_t i = 0; i < frames.size(); ++i) {
            codes.push_back(frames[i].code);
            if (frames[i].code == 132) i += 2;
        }
        return codes;
    };
    struct Row {
        SettingsChange change;
        std::vector<int> commands;
    };
    // The system calibration at gain 4: gain 1, offset, full scale, gain 4, offset, channel.
    const std::vector<int> calibration = {132, 130, 131, 132, 130, 1};
    auto then_calibration = [&](std::vector<int> first) {
        first.insert(first.end(), calibration.begin(), calibration.end());
        return first;
    };
    const Row rows[] = {
        {{.channel = 3}, {1}},
        {{.channel = 3}, {}},
        {{.gain = 4}, {132}},
        {{.averaging = 8}, {4}},
        {{.dac_enabled = true}, {1}},
        {{.bipolar = false}, then_calibration({132})},
        {{.rate = 10.00064}, {}},  // the step in force
        {{.rate = 100, .averaging = 1}, then_calibration({132, 4})},
    };
    for (const Row& row : rows) {
        size_t mark = s.wire_mark();
        s.session.configure(row.change);
        EXPECT_EQ(commands(host_frames(s.m, mark)), row.commands);
    }
    EXPECT_EQ(s.session.settings().channel, 3);
    EXPECT_EQ(s.session.settings().gain, 4);
    EXPECT_EQ(s.session.settings().polarity_code, s.session.settings().UNIPOLAR_CODE);
    EXPECT_FLOAT_EQ(s.session.settings().sample_rate, 19531.25f / 195);
    EXPECT_EQ(s.session.settings().averaging_factor, 1);
    EXPECT_EQ(s.session.settings().dac_enable_bit, 8);
}

// A setting the converter cannot take is refused before anything is sent, naming it.
TEST(ModuleSession, ASettingItCannotTakeIsRefusedNamingIt) {
    Session s;
    s.session.open();
    const SettingsChange refused[] = {
        {.channel = 8}, {.channel = -1},  {.gain = 3},   {.gain = 256},    {.word_bits = 20},
        {.rate = 9.99}, {.rate = 1028.5}, {.rate = NAN}, {.averaging = 3}, {.averaging = 65536},
    };
    const char* names[] = {"channel", "channel", "gain", "gain",      "word_bits",
                           "rate",    "rate",    "rate", "averaging", "averaging"};
    for (size_t i = 0; i < std::size(refused); ++i) {
        size_t mark = s.wire_mark();
        try {
            s.session.configure(refused[i]);
            ADD_FAILURE() << names[i] << " taken";
        } catch (const SessionUsageError& e) {
            EXPECT_EQ(e.why.find(names[i]), 0u) << e.why;
        }
        EXPECT_EQ(s.wire_mark(), mark) << names[i];
    }
    // The top step itself, as the program writes it, is taken.
    s.session.configure({.rate = 1027.9605});
    EXPECT_FLOAT_EQ(s.session.settings().sample_rate, 19531.25f / 19);
}

// An input wired to DAC output A reads what the output holds. The first setting of an output in
// a session programs its counter whole, after the period; later ones load the count alone, and
// the other output is left as the module holds it.
TEST(ModuleSession, SetDacDrivesTheOutputAWiredInputReads) {
    Session s;
    sim::Wiring wiring;
    wiring[2].source = sim::InputWiring::Source::dac_a;
    s.m.module.set_wiring(wiring);
    s.open_fast();
    size_t mark = s.wire_mark();
    DacVolts held = s.session.set_dac(1.23456, std::nullopt);
    ASSERT_TRUE(held.a.has_value());
    EXPECT_FLOAT_EQ(*held.a, 1.235f) << "the volts of the count loaded";
    EXPECT_FALSE(held.b.has_value());
    std::vector<Frame> first = host_frames(s.m, mark);
    EXPECT_EQ(count_code(first, 7, 52), 1u) << "the period counter's control word";
    EXPECT_EQ(count_code(first, 7, 114), 1u) << "DAC A's control word";
    EXPECT_EQ(count_code(first, 7, 178), 0u) << "DAC B untouched";
    EXPECT_EQ(s.session.settings().dac_enable_bit, 8);
    std::vector<LiveReading> r = s.session.read({.count = 10});
    for (const LiveReading& reading : r) EXPECT_NEAR(reading.volts, 1.235, 1e-4);

    mark = s.wire_mark();
    held = s.session.set_dac(4.0, 0.5);
    std::vector<Frame> second = host_frames(s.m, mark);
    EXPECT_EQ(count_code(second, 7, 114), 0u) << "A's count alone";
    EXPECT_EQ(count_code(second, 7, 52), 0u);
    EXPECT_EQ(count_code(second, 7, 178), 1u) << "B programmed whole the first time";
    EXPECT_FLOAT_EQ(*held.a, 4.0f);
    EXPECT_FLOAT_EQ(*held.b, 0.5f);
    for (const LiveReading& reading : s.session.read({.count = 5}))
        EXPECT_NEAR(reading.volts, 4.0, 1e-4);
    EXPECT_THROW(s.session.set_dac(5.01, std::nullopt), SessionUsageError);
    EXPECT_THROW(s.session.set_dac(std::nullopt, -0.1), SessionUsageError);
}

TEST(ModuleSession, DigitalInputsAndOutputCode) {
    Session s;
    s.session.open();
    s.m.module.set_digital_inputs(0x5A);
    EXPECT_EQ(s.session.read_digital_inputs(), 0x5A);
    EXPECT_EQ(s.session.output_code(), std::nullopt);
    s.session.send_output_code(200);
    EXPECT_EQ(s.session.read_digital_inputs(), 0x5A);
    EXPECT_EQ(s.m.module.state().digital_output, 200);
    EXPECT_EQ(s.session.output_code(), 200);
    EXPECT_THROW(s.session.send_output_code(256), SessionUsageError);
}

// A scan run: each whole scan taken as it comes with the times of the record; the stop frame,
// the end token and the checksum at its end; then the next reading brings the module back into
// live operation with a fresh sign-on.
TEST(ModuleSession, AScanStreamsItsScansThenTheNextReadingGoesBackToLiveOperation) {
    Session s;
    s.open_fast();
    ScanRequest request;
    request.type = 1;
    request.codes = {{0, 0, 3}, {4, 7, 7}};
    request.interval = 0.5;
    std::vector<TakenScan> scans;
    ScanControl control;
    control.scans = 4;
    control.take = [&](TakenScan&& scan) { scans.push_back(std::move(scan)); };
    size_t mark = s.wire_mark();
    s.session.scan(request, control);
    ASSERT_EQ(scans.size(), 4u);
    for (size_t i = 0; i < scans.size(); ++i) {
        EXPECT_EQ(scans[i].number, i + 1);
        ASSERT_EQ(scans[i].readings.size(), 5u);
        EXPECT_EQ(scans[i].readings[4].channel, 4);
        EXPECT_EQ(scans[i].readings[4].control_code, 7);
        EXPECT_NEAR(scans[i].readings[2].volts, 0.0125 + 0.05 * 2, 1e-4);
        EXPECT_EQ(scans[i].utc_ns - scans[0].utc_ns,
                  static_cast<int64_t>(i * s.session.settings().scan_interval * 1e9));
    }
    std::vector<Frame> frames = host_frames(s.m, mark);
    EXPECT_EQ(count_code(frames, 137), 1u);
    EXPECT_EQ(count_code(frames, 138), 1u) << "the stop frame";
    EXPECT_EQ(frames.back().code, 135) << "the checksum ends the run";
    mark = s.wire_mark();
    EXPECT_EQ(s.session.read({.count = 2}).size(), 2u);
    std::vector<Frame> back = host_frames(s.m, mark);
    EXPECT_EQ(back.front().code, 0) << "the reset";
    EXPECT_EQ(count_code(back, 136), 1u) << "the sign-on";
}

// A scan interrupted is cut short at once with the cancel byte; the session stays open.
TEST(ModuleSession, AnInterruptedScanIsCutShortAndTheSessionGoesOn) {
    Session s;
    s.open_fast();
    ScanRequest request;
    request.codes = {{1, 0, 0}};
    request.interval = 0.2;
    ScanControl control;
    int taken = 0;
    control.take = [&](TakenScan&&) {
        if (++taken == 3) s.m.terminal.terminate_at(s.m.clock.absolute(), 130);
    };
    EXPECT_THROW(s.session.scan(request, control), TerminateRequest);
    EXPECT_EQ(host_frames(s.m).back().code, 133);
    EXPECT_TRUE(s.session.is_open());
    EXPECT_EQ(s.session.read({.count = 1}).size(), 1u);
}

// A scan the settings cannot run is refused before anything is sent, naming the value.
TEST(ModuleSession, AScanItCannotRunIsRefusedNamingTheValue) {
    Session s;
    s.session.open();
    struct Row {
        ScanRequest request;
        const char* starts;
    };
    const Row rows[] = {
        {{.type = 1, .codes = {}}, "codes"},
        {{.type = 1, .codes = {{6, 0, 0}}}, "codes: channel 6"},
        {{.type = 1, .codes = {{2, 0, 16}}}, "codes: channel 2"},
        {{.type = 1, .codes = {{2, 5, 3}}}, "codes: channel 2"},
        {{.type = 1, .codes = {{2, 0, 0}, {2, 1, 1}}}, "codes: channel 2"},
        {{.type = 0, .codes = {{2, 0, 0}, {3, 1, 1}}}, "codes"},
        {{.type = 1, .codes = {{2, 0, 0}}, .interval = 0.0001}, "interval"},
        {{.type = 1, .codes = {{2, 0, 0}}, .interval = -1}, "interval"},
    };
    for (const Row& row : rows) {
        size_t mark = s.wire_mark();
        ScanControl control;
        control.scans = 1;
        try {
            s.session.scan(row.request, control);
            ADD_FAILURE() << row.starts << ": taken";
        } catch (const SessionUsageError& e) {
            EXPECT_EQ(e.why.find(row.starts), 0u) << e.why;
        }
        EXPECT_EQ(s.wire_mark(), mark);
    }
    // An averaging factor no interval can take names the largest that fits.
    s.session.configure({.averaging = 32768});
    ScanControl control;
    control.scans = 1;
    try {
        s.session.scan({.type = 1, .codes = {{0, 0, 15}, {1, 0, 15}}}, control);
        ADD_FAILURE() << "taken";
    } catch (const SessionUsageError& e) {
        EXPECT_EQ(e.why.find("averaging 32768: too large"), 0u) << e.why;
        EXPECT_NE(e.why.find("at most "), std::string::npos);
    }
}

}  // namespace
}  // namespace kestovan::testing
