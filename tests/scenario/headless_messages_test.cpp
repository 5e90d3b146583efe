// What the commands without a screen say on standard error while they sign on and when they
// fail: the sign-on as one passing line, and the error report as text a script's log can hold.

#include <gtest/gtest.h>

#include <regex>

#include "headless/command_run.h"
#include "headless/dio_command.h"
#include "headless/read_command.h"
#include "scenario/headless_scenario.h"

namespace kestovan::testing {
namespace {

StopOptions count(int n) {
    StopOptions stop;
    stop.count = n;
    return stop;
}

struct Messages : HeadlessMachine {
    Messages() { m.program.sign_on_watch = &messages; }
    int read(int readings) {
        return read_command(m.program, count(readings), stream_output(), messages);
    }
};

const std::regex iso_time_line(
    "kestovan: at [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}[+-][0-9]{2}:"
    "[0-9]{2}");

// The sign-on says where it signs on while it runs and is gone when the module has answered; a
// sign-on that gives up says so with the device and the rate, its time in ISO 8601, and names
// no "last byte": the module never sent one.
TEST(HeadlessMessages, ASilentModuleIsOneLineWhileSigningOnThenAReportWithoutALastByte) {
    Messages h;
    ASSERT_EQ(h.read(2), status_done);
    EXPECT_EQ(h.messages.passing_lines,
              (std::vector<std::string>{"signing on to /dev/ttyS0 at 9600 baud ...", "(passed)"}));
    EXPECT_TRUE(h.messages.errors.empty());

    Messages silent;
    silent.m.module.faults().silent = true;
    ProgramState& s = silent.m.program;
    s.baud_index = 3;  // 1200 baud
    ASSERT_EQ(silent.read(2), status_failure);
    EXPECT_EQ(silent.messages.passing_lines,
              (std::vector<std::string>{"signing on to /dev/ttyS0 at 1200 baud ..."}));
    const std::vector<std::string>& errors = silent.messages.errors;
    ASSERT_EQ(errors.size(), 3u) << errors.back();
    EXPECT_EQ(errors[0], "kestovan: error    can't sign on to /dev/ttyS0 at 1200 baud");
    EXPECT_TRUE(std::regex_match(errors[1], iso_time_line)) << errors[1];
    EXPECT_EQ(errors[2], "kestovan: 0  byte(s) in input buffer");
}

// A report after bytes came names the last one, as the screen does, without the blanks that end
// the screen's line.
TEST(HeadlessMessages, AReportAfterTheModuleSpokeNamesItsLastByte) {
    Messages h;
    h.m.module.faults().wrong_token = true;
    ASSERT_EQ(h.read(2), status_failure);
    const std::vector<std::string>& errors = h.messages.errors;
    ASSERT_GE(errors.size(), 5u);
    EXPECT_EQ(errors[0], "kestovan: error   version command failure");
    EXPECT_TRUE(std::regex_match(errors[1], iso_time_line)) << errors[1];
    EXPECT_EQ(errors[errors.size() - 2],
              "kestovan: Last received byte may have been an error code.");
    EXPECT_TRUE(std::regex_match(errors.back(),
                                 std::regex("kestovan: The last byte was +[0-9]+( .*[^ ])?")))
        << errors.back();
    EXPECT_EQ(h.messages.passing_lines.back(), "(passed)");
}

}  // namespace
}  // namespace kestovan::testing
