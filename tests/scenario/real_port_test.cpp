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
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

class RealPort : public ::testing::Test {
  protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        path_ = ptsname(master_);
        // Held open, as the module's end of a line would be, so the device outlives the
        // program's close and reopen.
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave_, 0);
        ports_.com1 = path_;
        port_ = std::make_unique<PosixSerialPort>(ports_);
        program_ = std::make_unique<Program>(console_, *port_, clock_);
        directory_ = std::make_unique<ScratchDirectory>();
        std::ofstream("KESTOVAN.CFG", std::ios::binary) << first_start_file;
        load_configuration(*program_);
    }
    void TearDown() override {
        program_.reset();
        port_.reset();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    // The adapter is pulled out: both ends of the line go away.
    void pull_out() {
        ::close(slave_);
        ::close(master_);
        slave_ = master_ = -1;
    }

    int master_ = -1, slave_ = -1;
    std::string path_;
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
    unsigned char got[3] = {};
    ASSERT_EQ(::read(master_, got, 3), 3);
    EXPECT_EQ(got[0], 200);
    EXPECT_EQ(got[1], 100);
    EXPECT_EQ(got[2], 44);

    pull_out();
    p.port.pump();  // what every wait does
    bool reported = false;
    try {
        send_frame(p, 1, 112);
    } catch (const ScriptExhausted&) {
        reported = true;  // the report waits for Q
    }
    ASSERT_TRUE(reported);
    std::string screen = console_.screen().text();
    EXPECT_NE(screen.find(" error    Serial port failure: COM1: (" + path_ + "): "),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find(" Press Q to restart."), std::string::npos);
}

TEST_F(RealPort, SignOnSurvivesADeviceThatCannotBeOpenedAndGivesUpInTime) {
    Program& p = *program_;
    pull_out();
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
