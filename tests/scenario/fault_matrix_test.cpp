// The fault matrix: each fault of the module, the line or the port at each stage where it can
// strike, run through the whole program from the serial menu by keys. A fault that ends in the
// error report must show its text there; Q must then bring back the serial menu of a fresh
// start, with the port closed and nothing more sent to the module. The faults the program rides
// out must show their message, and the program goes on.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program_start.h"
#include "link/posix_serial_port.h"
#include "support/pseudo_terminal.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

// The settings of a first start with channel 2 selected, and a Normal scan of one control code
// on each of the six channels every 3 seconds.
const std::string matrix_file =
    "0,135,161,2,0,0\r\n0,0,\"COM1:\",512,1,0,1,10.00064,128\r\n0,0,0,0,0,0\r\n0\r\n"
    "55,57,0,3,1,0\r\n";
// Frames of this configuration: offset calibration on the zero input, and the Normal scan's
// start, which repeats the channel byte of the select that ends the calibration.
const std::vector<int> offset_calibration_frame = {130, 112, 242};
const std::vector<int> version_frame = {134, 0, 134};
const std::vector<int> scan_start_frame = {137, 32, 169};

const std::string serial_menu = "SERIAL COMMUNICATION  MENU";
const std::string report_prompt = " Press Q to restart. ";
const std::string scan_footer_end = "  Press any key to continue, ESC to quit";

using Condition = std::function<bool(TestMachine&)>;
using Fault = std::function<void(TestMachine&)>;

Condition shows(std::string text) {
    return [text](TestMachine& m) { return m.screen_text().find(text) != std::string::npos; };
}

// The host has written `bytes` back to back `times` times so far (looked for in the bytes that
// came since the last look).
Condition host_sent(std::vector<int> bytes, int times = 1) {
    struct Search {
        const TestMachine* machine = nullptr;
        size_t next = 0;  // wire entries looked at
        std::vector<int> tail;
        int found = 0;
    };
    auto search = std::make_shared<Search>();
    return [=](TestMachine& m) {
        const auto& wire = m.port.wire();
        // A new machine, or one at the same place with a shorter wire: a new run.
        if (search->machine != &m || search->next > wire.size()) *search = Search{&m, 0, {}, 0};
        for (; search->next < wire.size(); ++search->next) {
            if (!wire[search->next].from_host) continue;
            search->tail.push_back(wire[search->next].value);
            if (search->tail.size() > bytes.size()) search->tail.erase(search->tail.begin());
            if (search->tail == bytes) ++search->found;
        }
        return search->found >= times;
    };
}

// The module has just finished sending `value`, after serving `conversions` readings.
Condition module_just_sent(int value, long conversions = 0) {
    return [=](TestMachine& m) {
        const auto& wire = m.port.wire();
        return !wire.empty() && !wire.back().from_host && wire.back().value == value &&
               static_cast<long>(m.module.conversions_served()) >= conversions;
    };
}

Condition module_in(sim::Phase phase) {
    return [phase](TestMachine& m) { return m.module.state().phase == phase; };
}

Condition conversions_served(long n) {
    return [n](TestMachine& m) { return static_cast<long>(m.module.conversions_served()) >= n; };
}

// What the operator does: when `ready` holds, type `keys` after `delay` seconds. A step that
// strikes switches the row's fault on as its keys are typed.
struct Step {
    Condition ready;
    std::string keys;
    double delay = 0;
    bool strike = false;
    std::function<void()> before_keys = {};
};

Step when(const std::string& text, std::string keys, double delay = 0) {
    return {shows(text), std::move(keys), delay, false};
}
Step strike_when(const std::string& text, std::string keys = "") {
    return {shows(text), std::move(keys), 0, true};
}

enum class Ending { report, goes_on };
enum class Port { simulated, held_by_another_program };

struct FaultRow {
    std::string name;
    std::vector<Step> route;  // from the serial menu to the stage
    Fault fault;
    // When the fault strikes, unless a step of the route does; neither: from the start.
    Condition moment;
    // The report's error text, or the message after which the program goes on.
    std::string outcome;
    Ending ending = Ending::report;
    Port port = Port::simulated;
};

// Ways to a stage, each from the serial menu.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<Step> enter_readout() {
    return {when(serial_menu, enter)};
}
// Until the first reading line shows.
std::vector<Step> readings() {
    return enter_readout() + std::vector<Step>{when("Chan=", "")};
}
std::vector<Step> readout_key(const std::string& key) {
    return enter_readout() + std::vector<Step>{strike_when("Chan=", key)};
}
std::vector<Step> command_menu_key(const std::string& key) {
    return enter_readout() +
           std::vector<Step>{when("Chan=", "M"), strike_when("COMMAND  MENU", key)};
}
// Enter on the scan screen; the fault strikes with it when `strike`.
std::vector<Step> scan_started(bool strike) {
    return enter_readout() +
           std::vector<Step>{when("Chan=", "N"),
                             {shows("SCANNING  CONFIGURATION"), enter, 0, strike}};
}
// A scan started, left running for two scans and stopped with a key; the pages of its data are
// turned as they show.
std::vector<Step> scan_stopped(bool strike) {
    return scan_started(strike) + std::vector<Step>{when("Press any key to end scan", " ", 7)};
}
std::vector<Step> serial_check_running() {
    return {when(serial_menu, "4"), strike_when("BYTES SENT")};
}

Fault module_fault(bool sim::Faults::*fault) {
    return [fault](TestMachine& m) { m.module.faults().*fault = true; };
}
const Fault silent = module_fault(&sim::Faults::silent);
const Fault wrong_token = module_fault(&sim::Faults::wrong_token);
const Fault corrupt_next_byte = [](TestMachine& m) { m.module.faults().corrupt_next_bytes = 1; };
const Fault device_vanishes = [](TestMachine& m) { m.port.disconnect(); };
const Fault nothing = [](TestMachine&) {};

const std::string time_out = " Serial port time-out";
const std::string hung_up = " Serial port failure: COM1: (simulated): the device hung up";

std::vector<FaultRow> fault_rows() {
    const std::vector<int> conversion_frame = {129, 0, 129};
    return {
        // The module answers nothing from the stage on.
        {"silent_module_at_sign_on", enter_readout(), silent, {}, " can't sign on"},
        {"silent_module_after_the_rate_request", enter_readout(), silent, host_sent({136}),
         time_out},
        {"silent_module_at_the_read_back", enter_readout(), silent,
         module_in(sim::Phase::mode_block), time_out},
        {"silent_module_in_the_serial_check", serial_check_running(), silent, {}, time_out},
        {"silent_module_at_the_version_request", enter_readout(), silent, host_sent(version_frame),
         time_out},
        {"silent_module_at_the_first_calibration", enter_readout(), silent,
         host_sent(offset_calibration_frame), time_out},
        {"silent_module_at_a_conversion", readings(), silent, host_sent(conversion_frame, 3),
         time_out},
        {"silent_module_at_a_warm_start", command_menu_key("G"), silent, {}, time_out},
        {"silent_module_at_a_menu_calibration", command_menu_key("O"), silent, {}, time_out},
        {"silent_module_at_the_digital_inputs", command_menu_key("D"), silent, {}, time_out},
        {"silent_module_at_the_checksum", command_menu_key("K"), silent, {}, time_out},
        // The master reset that starts a scan leaves 3 as the last byte received, so a probe
        // without an answer passes and the rate request times out.
        {"silent_module_after_the_master_reset_of_a_scan",
         scan_started(false) + std::vector<Step>{strike_when("Signing on")},
         silent,
         {},
         time_out},
        {"silent_module_at_the_scan_start", scan_started(false), silent,
         host_sent(scan_start_frame), time_out},

        // The first byte of a reply is not the command's token.
        {"wrong_token_at_the_version_request", enter_readout(), wrong_token,
         host_sent(version_frame), "version command failure"},
        {"wrong_token_at_a_conversion", readings(), wrong_token, host_sent(conversion_frame, 3),
         " Get conv token failure"},
        {"wrong_token_at_a_warm_start",
         command_menu_key("G"),
         wrong_token,
         {},
         " wrong warm start token"},
        {"wrong_token_at_the_digital_inputs",
         command_menu_key("D"),
         wrong_token,
         {},
         " Digital In token wrong "},
        {"wrong_token_at_the_checksum",
         command_menu_key("K"),
         wrong_token,
         {},
         " Checksum token wrong "},
        {"wrong_token_at_the_scan_start",
         scan_started(true),
         wrong_token,
         {},
         "Scan start failure"},
        {"wrong_echo_of_the_cancel_byte",
         readout_key("X"),
         module_fault(&sim::Faults::wrong_cancel_echo),
         {},
         "no response to cancel"},
        {"wrong_answer_to_the_master_reset_leaving_the_readout",
         readout_key(esc),
         module_fault(&sim::Faults::wrong_reset_answer),
         {},
         " T417 did not respond correctly to Master Reset"},
        {"wrong_answer_to_the_master_reset_starting_a_scan",
         scan_started(true),
         module_fault(&sim::Faults::wrong_reset_answer),
         {},
         " T417 did not respond correctly to Master Reset"},

        // The module echoes another rate index, or reads its mode registers back wrong.
        {"wrong_rate_echo_at_sign_on",
         enter_readout(),
         module_fault(&sim::Faults::wrong_rate_echo),
         {},
         " Bad baud"},
        {"wrong_rate_echo_at_the_scan_sign_on",
         scan_started(true),
         module_fault(&sim::Faults::wrong_rate_echo),
         {},
         " Bad baud"},
        {"wrong_read_back_at_sign_on",
         enter_readout(),
         module_fault(&sim::Faults::wrong_read_back),
         {},
         " Bad mode registers"},
        {"wrong_read_back_at_a_warm_start",
         command_menu_key("G"),
         module_fault(&sim::Faults::wrong_read_back),
         {},
         " Bad mode registers"},

        // One byte changed on the line.
        {"corrupted_rate_echo_is_tried_again", readings(), corrupt_next_byte, host_sent({136}),
         "Chan=", Ending::goes_on},
        {"corrupted_read_back_is_tried_again", readings(), corrupt_next_byte,
         module_in(sim::Phase::operating), "Chan=", Ending::goes_on},
        {"corrupted_version_token", enter_readout(), corrupt_next_byte, host_sent(version_frame),
         "version command failure"},
        {"corrupted_conversion_token", readings(), corrupt_next_byte,
         host_sent(conversion_frame, 3), " Get conv token failure"},
        {"corrupted_reading_fails_the_checksum",
         enter_readout() + std::vector<Step>{{conversions_served(4), "K"}}, corrupt_next_byte,
         module_just_sent(129, 3), " Checksum error"},
        {"corrupted_scan_reading_fails_the_checksum", scan_stopped(false), corrupt_next_byte,
         module_just_sent(240), " Checksum error"},

        // The module's checksum disagrees with the program's.
        {"bad_checksum_in_the_command_menu",
         command_menu_key("K"),
         module_fault(&sim::Faults::bad_checksum),
         {},
         " Checksum error"},
        {"bad_checksum_after_a_scan",
         scan_stopped(true),
         module_fault(&sim::Faults::bad_checksum),
         {},
         " Checksum error"},

        // The scan data stream and the receive buffer.
        {"missing_end_scan_token",
         scan_stopped(true) +
             std::vector<Step>{when("Scanning will stop", esc, 5), when("No end scan token", " "),
                               when("SCANNING  CONFIGURATION", esc), when("Chan=", "")},
         module_fault(&sim::Faults::no_end_scan_token),
         {},
         "No end scan token, press any key to continue",
         Ending::goes_on},
        {"corrupted_start_of_a_scan",
         scan_stopped(true),
         [](TestMachine& m) { m.module.faults().bad_framing_byte = 1; },
         {},
         "Scan framing failure"},
        {"corrupted_end_of_a_scan",
         scan_stopped(true),
         [](TestMachine& m) { m.module.faults().bad_framing_byte = 2; },
         {},
         "Scan framing failure"},
        {"receive_buffer_full_during_a_scan",
         std::vector<Step>{when(serial_menu, "3"), when("Buffer size", "130\r")} +
             scan_started(false) +
             std::vector<Step>{when("Buffer full", " "), when("Last scan was incomplete", " "),
                               when("SCANNING  CONFIGURATION", "")},
         nothing,
         {},
         "Buffer full. Press space to continue",
         Ending::goes_on},

        // The device goes away: the adapter pulled out, the simulator ended.
        {"device_vanishes_during_the_readout", readings(), device_vanishes, conversions_served(3),
         hung_up},
        {"device_vanishes_during_a_scan",
         scan_started(false) + std::vector<Step>{strike_when("Press any key to end scan")},
         device_vanishes,
         {},
         hung_up},
        {"device_vanishes_during_the_serial_check",
         serial_check_running(),
         device_vanishes,
         {},
         " Serial port failure: COM1: (simulated): no such device"},

        // Another program has the port.
        {"port_held_by_another_program",
         enter_readout(),
         nothing,
         {},
         " Serial port failure: COM1: (%DEVICE%): in use by another program",
         Ending::report,
         Port::held_by_another_program},
    };
}

// What the program was like when the serial menu showed after Q.
struct AfterRestart {
    std::string screen;
    bool port_open = true;
    int16_t dac_init_pending = 0;
    size_t host_bytes = 0;
};

// The operator of a row: takes the route step by step, turns every page of scan data as it
// shows, and answers the error report with Q once it shows. When the serial menu is back, the
// fault is mended (`heal`, when it can be) and Enter must lead to readings again.
class Operator {
  public:
    Operator(TestMachine& m, const Program& p, const FaultRow& row, std::function<void()> heal)
        : m_(m), p_(p), row_(row) {
        steps_.assign(row.route.begin(), row.route.end());
        if (row.ending == Ending::report) {
            steps_.push_back({shows(report_prompt), "q"});
            Step menu{shows(serial_menu), heal ? enter : ""};
            menu.before_keys = [this, heal] {
                after_restart_ = {m_.screen_text(), p_.port.is_open(), p_.dac_init_pending,
                                  m_.port.host_bytes().size()};
                if (heal) heal();
            };
            steps_.push_back(menu);
            if (heal) steps_.push_back(when("Chan=", ""));
        }
        look_later();
    }

    bool done() const { return steps_.empty(); }
    size_t steps_left() const { return steps_.size(); }
    const std::string& first_menu() const { return first_menu_; }
    const std::string& report() const { return report_; }
    const std::string& reported_error() const { return reported_error_; }
    size_t host_bytes_at_report() const { return host_bytes_at_report_; }
    const AfterRestart& after_restart() const { return after_restart_; }

  private:
    static constexpr double look_interval = 0.01;

    void look_later() {
        m_.clock.schedule(m_.clock.absolute() + look_interval, [this] { look(); });
    }
    void look() {
        std::string screen = m_.screen_text();
        if (first_menu_.empty() && screen.find(serial_menu) != std::string::npos)
            first_menu_ = screen;
        if (report_.empty() && screen.find(report_prompt) != std::string::npos) {
            report_ = screen;
            reported_error_ = p_.error_text;
            host_bytes_at_report_ = m_.port.host_bytes().size();
        }
        turn_page(screen);
        if (!steps_.empty() && steps_.front().ready(m_)) {
            const Step& s = steps_.front();
            if (s.strike) row_.fault(m_);
            if (s.before_keys) s.before_keys();
            if (!s.keys.empty()) m_.terminal.press_at(m_.clock.absolute() + s.delay, s.keys);
            steps_.pop_front();
        }
        if (!steps_.empty()) look_later();
    }
    void turn_page(const std::string& screen) {
        std::string footer = screen.substr(24 * 81, 80);
        if (footer.rfind("SCAN ", 0) != 0 || footer.find(scan_footer_end) == std::string::npos)
            return;
        if (footer == last_footer_) return;
        last_footer_ = footer;
        m_.terminal.press(" ");
    }

    TestMachine& m_;
    const Program& p_;
    const FaultRow& row_;
    std::deque<Step> steps_;
    std::string first_menu_;
    std::string report_;
    std::string reported_error_;
    size_t host_bytes_at_report_ = 0;
    std::string last_footer_;
    AfterRestart after_restart_;
};

// The first row (from 1) that begins with `text`, or 0.
int row_starting(const std::string& screen, const std::string& text) {
    for (int r = 1; r <= 25; ++r)
        if (screen.compare(static_cast<size_t>(r - 1) * 81, text.size(), text) == 0) return r;
    return 0;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

void PrintTo(const FaultRow& row, std::ostream* out) {
    *out << row.name;
}

class FaultMatrix : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultMatrix, EndsAsItShould) {
    const FaultRow& row = GetParam();
    TestMachine m;
    m.write_file("KESTOVAN.CFG", matrix_file);
    m.clock.set_limit(m.clock.absolute() + 900);

    // A second program on the same device, which the program's COM1: leads to.
    std::unique_ptr<PseudoTerminal> line;
    std::unique_ptr<PosixSerialPort> other, real_port;
    std::unique_ptr<Program> real_program;
    std::string outcome = row.outcome;
    if (row.port == Port::held_by_another_program) {
        line = std::make_unique<PseudoTerminal>();
        PortMap ports;
        ports.com1 = line->path();
        other = std::make_unique<PosixSerialPort>(ports);
        other->open("COM1:", 300, 16);
        real_port = std::make_unique<PosixSerialPort>(ports);
        real_program = std::make_unique<Program>(m.console, *real_port, m.clock);
        outcome = replaced(outcome, "%DEVICE%", line->path());
    }
    Program& p = real_program ? *real_program : m.program;

    bool strikes_at_a_step = false;
    for (const Step& s : row.route) strikes_at_a_step = strikes_at_a_step || s.strike;
    if (row.moment)
        m.when([&] { return row.moment(m); }, [&] { row.fault(m); });
    else if (!strikes_at_a_step)
        row.fault(m);

    // The module and the line mended after the restart; the other program keeps its port.
    std::function<void()> heal;
    if (row.port == Port::simulated)
        heal = [&] {
            m.module.faults() = {};
            m.port.reconnect();
        };
    Operator op(m, p, row, heal);
    m.stop_when([&] { return op.done(); });
    try {
        run_program(p);
        FAIL() << "the program ended";
    } catch (const ScriptExhausted&) {
    }
    ASSERT_TRUE(op.done()) << op.steps_left() << " steps of the route not taken; the screen:\n"
                           << m.screen_text();

    if (row.ending == Ending::goes_on) {
        EXPECT_TRUE(m.terminal.showed(row.outcome));
        EXPECT_TRUE(op.report().empty()) << op.report();
        return;
    }
    ASSERT_FALSE(op.report().empty());
    EXPECT_EQ(op.reported_error(), outcome);
    // A long listing of waiting bytes pushes the first lines of the report off the screen; while
    // the time line shows, the error line stands right above it.
    int time_row = row_starting(op.report(), " at 12:");
    if (time_row > 1) {
        EXPECT_EQ(op.report().substr((time_row - 2) * 81, 80),
                  (" error   " + outcome + std::string(80, ' ')).substr(0, 80))
            << op.report();
    }
    // Q: a fresh start from the file, the port closed, nothing more said to the module; and
    // once the fault is mended, the program reads again.
    const AfterRestart& restart = op.after_restart();
    EXPECT_EQ(restart.screen, op.first_menu());
    EXPECT_FALSE(restart.port_open);
    EXPECT_EQ(restart.dac_init_pending, TRUE);
    if (row.port == Port::simulated) {
        EXPECT_EQ(restart.host_bytes, op.host_bytes_at_report());
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(fault_rows()),
                         [](const ::testing::TestParamInfo<FaultRow>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace kestovan::testing
