#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace kestovan {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, OptionsAndTheirErrors) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string com1, com2;
        bool simulate;
    } cases[] = {
        {{}, Action::run, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--com1", "/dev/ttyUSB0"}, Action::run, "/dev/ttyUSB0", "/dev/ttyS1", false},
        {{"--com2", "/dev/ttyACM3", "--com1", "/dev/pts/4"},
         Action::run,
         "/dev/pts/4",
         "/dev/ttyACM3",
         false},
        {{"--com1=/dev/ttyUSB0", "--com2=/dev/serial/by-id/usb-FTDI_x=y"},
         Action::run,
         "/dev/ttyUSB0",
         "/dev/serial/by-id/usb-FTDI_x=y",
         false},
        {{"--com2=/dev/ttyACM0", "--com1", "/dev/pts/4"},
         Action::run,
         "/dev/pts/4",
         "/dev/ttyACM0",
         false},
        {{"--simulate"}, Action::run, "/dev/ttyS0", "/dev/ttyS1", true},
        {{"--help"}, Action::help, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--version"}, Action::version, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--list-ports"}, Action::list_ports, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--com1"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--com1="}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--com2", ""}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--simulate=yes"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--com3=/dev/ttyS2"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--bogus"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"COM1:"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
    };
    for (const auto& c : cases) {
        CommandLine line = parse_command_line(c.args);
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(line.action, c.action) << shown;
        if (c.action == Action::usage_error) {
            EXPECT_NE(line.error.find("kestovan: "), std::string::npos);
            EXPECT_EQ(line.error.find('\n'), std::string::npos);
            continue;
        }
        EXPECT_EQ(line.ports.com1, c.com1) << shown;
        EXPECT_EQ(line.ports.com2, c.com2) << shown;
        EXPECT_EQ(line.simulate, c.simulate) << shown;
    }
}

}  // namespace
}  // namespace kestovan
