// The program's link on the real serial port code, with a pseudo-terminal as the device: a
// device that goes away ends in the error report, and the next sign-on opens it afresh.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "config/configuration_file.h"
#include "link/link.h"
#include "link/posix_serial_port.h"
#include "link/sign_on.h"
#include "support/pseudo_terminal.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

class RealPort : public ::testing::Test {
  protected:
    void SetUp() override {
        ports_.com1 = line_.path();
        port_ = std::make_unique<PosixSerialPort>(ports_);
        program_ = std::make_unique<Program>(console_, *port_, clock_);
        directory_ = std::make_unique<ScratchDirectory>();
        std::ofstream("KESTOVAN.CFG", std::ios::binary) << first_start_file;
        load_configuration(*program_);
    }
    PseudoTerminal line_;  // held open, as the module's end of a line would be
    PortMap ports_;
    VirtualClock clock_;
    VirtualTerminal terminal_{clock_};
    Console console_{terminal_};
    std::unique_ptr<PosixSerialPort> port_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<ScratchDirectory> directory_;
};

TEST_F(RealPort, FrameReachesTheDeviceAndADeviceThatGoesAwayIsReported) {
    Program& p = *program_;
    open_port_at_300(p);
    send_frame(p, 200, 100);
    EXPECT_EQ(line_.receive(3), (std::vector<uint8_t>{200, 100, 44}));

    line_.vanish();  // the adapter is pulled out
    p.port.pump();   // what every wait does
    bool reported = false;
    try {
        send_frame(p, 1, 112);
    } catch (const ScriptExhausted&) {
        reported = true;  // the report waits for Q
    }
    ASSERT_TRUE(reported);
    std::string screen = console_.screen().text();
    EXPECT_NE(screen.find(" error    Serial port failure: COM1: (" + line_.path() + "): "),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find(" Press Q to restart."), std::string::npos);
}

TEST_F(RealPort, SignOnSurvivesADeviceThatCannotBeOpenedAndGivesUpInTime) {
    Program& p = *program_;
    line_.vanish();
    double t0 = clock_.absolute();
    bool reported = false;
    try {
        sign_on(p);
    } catch (const ScriptExhausted&) {
        reported = true;
    }
    ASSERT_TRUE(reported);
    EXPECT_NEAR(clock_.absolute() - t0, 49 * 0.4, 1e-3);
    EXPECT_NE(console_.screen().text().find(" error    can't sign on "), std::string::npos);
}

}  // namespace
}  // namespace kestovan::testing
