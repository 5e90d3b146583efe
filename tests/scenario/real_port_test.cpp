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
#include "session/sign_on.h"
#include "support/pseudo_terminal.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

class RealPort : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = std::make_unique<ScratchDirectory>();
        std::ofstream("KESTOVAN.CFG", std::ios::binary) << first_start_file;
        lead_com1_to(line_.path());
    }
    // A program whose COM1: leads to `device`, with the settings of a first start.
    void lead_com1_to(const std::string& device) {
        program_.reset();
        ports_.com1 = device;
        port_ = std::make_unique<PosixSerialPort>(ports_);
        program_ = std::make_unique<Program>(console_, *port_, clock_);
        load_configuration(*program_);
    }
    // Signs on until the report waits for Q.
    void sign_on_until_the_report() {
        bool reported = false;
        try {
            sign_on(*program_);
        } catch (const ScriptExhausted&) {
            reported = true;
        }
        ASSERT_TRUE(reported);
    }
    // The first screen of the sign-on.
    std::string first_sign_on_screen() const {
        for (const std::string& screen : terminal_.screens())
            if (screen.find("Signing on") != std::string::npos) return screen;
        return {};
    }
    static std::string row_of(const std::string& screen, int row) {
        return screen.substr(static_cast<size_t>(row - 1) * 81, 80);
    }
    // A row that shows `text` from column 1 (cut at column 80).
    static std::string row_reading(const std::string& text) {
        return (text + blanks(80)).substr(0, 80);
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
    // A folder of this test's own that is never made: no other test can create the device, as
    // one could take a freed pseudo-terminal's number.
    const std::string path = (directory_->path() / "unplugged" / "ttyUSB0").string();
    lead_com1_to(path);
    double t0 = clock_.absolute();
    sign_on_until_the_report();
    EXPECT_NEAR(clock_.absolute() - t0, 49 * 0.4, 1e-3);
    EXPECT_EQ(console_.screen().row_text(12),
              row_reading(" error    Serial port failure: COM1: (" + path + "): no such device"));
}

// Why a port cannot be had, from the first screen of the sign-on to its report: the sign-on
// retries as long as it would for a silent module, but the user is never told the module is.
struct UnusableCase {
    const char* name;
    enum class How { busy, regular_file, name_without_device } how;
};

class UnusablePort : public RealPort, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusablePort, IsNamedWhileTheSignOnRetriesAndWhenItGivesUp) {
    std::unique_ptr<PosixSerialPort> other;  // a second kestovan on the same device
    std::string cause;
    switch (GetParam().how) {
        case UnusableCase::How::busy:
            other = std::make_unique<PosixSerialPort>(ports_);
            other->open("COM1:", 300, 16);
            cause = "COM1: (" + line_.path() + "): in use by another program";
            break;
        case UnusableCase::How::regular_file: {
            std::string file = (directory_->path() / "not-a-tty").string();
            std::ofstream(file) << "text\n";
            lead_com1_to(file);
            cause = "COM1: (" + file + "): not a serial device";
            break;
        }
        case UnusableCase::How::name_without_device:
            program_->port_name = "COM3:";
            cause = "COM3: is not a serial port name";
            break;
    }
    double t0 = clock_.absolute();
    sign_on_until_the_report();

    std::string first = first_sign_on_screen();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(row_of(first, 10), blanks(29) + "Signing on" + blanks(41));
    EXPECT_EQ(row_of(first, 25), row_reading(cause + ", retrying"));

    EXPECT_NEAR(clock_.absolute() - t0, 49 * 0.4, 1e-3);
    // The report begins on row 12, below "Signing on "; a long path runs on into row 13.
    const Screen& screen = console_.screen();
    std::string error_line = " error    Serial port failure: " + cause;
    EXPECT_EQ((screen.row_text(12) + screen.row_text(13)).substr(0, error_line.size() + 1),
              error_line + " ");
    EXPECT_EQ(screen.row_text(25), blanks(80));
}

INSTANTIATE_TEST_SUITE_P(
    Ports, UnusablePort,
    ::testing::Values(UnusableCase{"busy", UnusableCase::How::busy},
                      UnusableCase{"regular_file", UnusableCase::How::regular_file},
                      UnusableCase{"name_without_device", UnusableCase::How::name_without_device}),
    [](const ::testing::TestParamInfo<UnusableCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(RealPort, APortLetGoWhileTheSignOnRetriesIsProbedAndASilentLineCannotSignOn) {
    PosixSerialPort other(ports_);
    other.open("COM1:", 300, 16);
    double t0 = clock_.absolute();
    clock_.schedule(t0 + 5.1, [&] { other.close(); });
    sign_on_until_the_report();

    const std::string status = "COM1: (" + line_.path() + "): in use by another program, retrying";
    EXPECT_EQ(row_of(first_sign_on_screen(), 25), row_reading(status));
    // The 14th attempt finds the port closed and opens it; the 35 after it probe the line.
    EXPECT_EQ(line_.receive(35), std::vector<uint8_t>(35, 0));
    EXPECT_NEAR(clock_.absolute() - t0, 49 * 0.4, 1e-3);
    EXPECT_EQ(console_.screen().row_text(12), row_reading(" error    can't sign on"));
    EXPECT_EQ(console_.screen().row_text(25), blanks(80));
}

}  // namespace
}  // namespace kestovan::testing
