/*
 * Drives a PosixSerialPort against a pseudo-terminal: the fixture maps COM1: to the pty's slave
 * path and COM2: to a path that does not exist, and the test itself plays the far end through send
 * and receive. Helpers watch the slave's input queue with TIOCINQ, pump the port until its buffer
 * holds a given count, read the tty settings and exclusive flag back through the test's own slave
 * descriptor, and turn a failed open into its PortError. The tests open, pump, take, write and
 * close in the order a program would, checking the raw 8N1 settings, byte transparency, the wake
 * threshold behind wait_handle, overflow counting, exclusive use, hang-up, write timeout, the open
 * failures with their messages, and PortMap's names.
 */
#include "link/posix_serial_port.h"

#include "console/console.h"
#include "link/link.h"
#include "program/program.h"
#include "program/waiting.h"
#include "support/pseudo_terminal.h"
#include "support/virtual_clock.h"
#include "support/virtual_terminal.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace kestovan {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// A plain file given where a device belongs; removed again at the end.
class RegularFile {
  public:
    // mkstemp creates and opens the file; only its name is needed, so the descriptor is closed at
    // once.
    RegularFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestovan-file-XXXXXX").string();
        int fd = mkstemp(pattern.data());
        if (fd >= 0) ::close(fd);
        path_ = pattern;
    }
    ~RegularFile() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The program opens the pseudo-terminal's slave path as "COM1:"; the test is the far end.
class PosixSerialPortOnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        map_.com1 = line_.path();
        // COM2: leads nowhere unless a test copies the map and points it elsewhere.
        map_.com2 = "/nonexistent/serial-device";
    }

    void vanish() { line_.vanish(); }
    void send(const Bytes& bytes) { ASSERT_TRUE(line_.send(bytes)); }
    Bytes receive(size_t count) { return line_.receive(count); }

    // Waits until the tty's input queue holds exactly `count` bytes, so a pump sees all of them.
    void await_queued(int count) {
        auto deadline = std::chrono::steady_clock::now() + 1s;
        // queued stays -1 in the failure message if no ioctl was made before the deadline.
        int queued = -1;
        while (std::chrono::steady_clock::now() < deadline) {
            // TIOCINQ on the slave counts the bytes in the tty's input queue that nobody has read
            // yet, the same queue the port's descriptor reads from.
            ASSERT_EQ(ioctl(line_.slave(), TIOCINQ, &queued), 0);
            if (queued == count) return;
            std::this_thread::sleep_for(1ms);
        }
        FAIL() << "input queue holds " << queued << " bytes, expected " << count;
    }

    // Pumps the program's port until `count` bytes wait, for up to a second.
    static void pump_until(SerialPort& port, int count) {
        auto deadline = std::chrono::steady_clock::now() + 1s;
        // It pumps before each check; the poll on wait_handle sleeps at most 10 ms but returns as
        // soon as the port has input, so the loop neither spins nor lingers.
        for (port.pump(); port.waiting_count() < count; port.pump()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << port.waiting_count();
            pollfd p{port.wait_handle(), POLLIN, 0};
            ::poll(&p, 1, 10);
        }
    }

    static Bytes take_all(SerialPort& port) {
        Bytes got;
        // take_byte's negative result ends the loop once the buffer is empty.
        for (int b = port.take_byte(); b >= 0; b = port.take_byte()) got.push_back(b);
        return got;
    }

    termios device_settings() {
        // Terminal settings belong to the device, so reading them through the test's descriptor
        // shows what the port's open set.
        termios t{};
        EXPECT_EQ(tcgetattr(line_.slave(), &t), 0);
        return t;
    }

    int exclusive_mode() {
        // on stays -1 if the ioctl fails; 1 means TIOCEXCL is set on the device.
        int on = -1;
        EXPECT_EQ(ioctl(line_.slave(), TIOCGEXCL, &on), 0);
        return on;
    }

    std::string message_of_open(SerialPort& port, const std::string& name, int baud) {
        return failure_of_open(port, name, baud).what();
    }

    static PortError failure_of_open(SerialPort& port, const std::string& name, int baud) {
        try {
            // Every open in this helper asks for a 16-byte buffer.
            port.open(name, baud, 16);
        } catch (const PortError& e) {
            return e;
        }
        // An open that succeeds yields a PortError with the text "(opened)", so the comparison
        // with the expected failure fails with a readable message.
        return PortError("(opened)");
    }

    testing::PseudoTerminal line_;
    PortMap map_;
};

TEST_F(PosixSerialPortOnPty, EveryRateReachesTheDeviceAsRaw8N1WithoutFlowControl) {
    // Start from a cooked, 7-bit, parity, flow-controlled line so only the open can clean it.
    termios cooked = device_settings();
    cooked.c_iflag |= IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_cflag = (cooked.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    cooked.c_cc[VMIN] = 1;
    ASSERT_EQ(tcsetattr(line_.slave(), TCSANOW, &cooked), 0);

    struct Rate {
        int baud;
        speed_t speed;
    };
    PosixSerialPort port(map_);
    // One port object is reopened at each rate without closing, so each open must replace every
    // setting left by the one before.
    for (Rate rate : {Rate{300, B300}, Rate{600, B600}, Rate{1200, B1200}, Rate{2400, B2400},
                      Rate{4800, B4800}, Rate{9600, B9600}}) {
        SCOPED_TRACE(rate.baud);
        port.open("COM1:", rate.baud, 16);
        termios t = device_settings();
        EXPECT_EQ(cfgetospeed(&t), rate.speed);
        EXPECT_EQ(cfgetispeed(&t), rate.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        // CLOCAL makes the line ignore modem control and CREAD enables the receiver; both must be
        // on.
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        // With VMIN and VTIME both 0 a read returns at once with whatever is queued.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
}

TEST_F(PosixSerialPortOnPty, EveryByteValuePassesUnchangedBothWays) {
    // All 256 values, among them NUL, CR, LF, XON, XOFF, ^C, ^D, ^Z, DEL and 0xFF.
    Bytes all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
    PosixSerialPort port(map_);
    // A 512-byte buffer holds all 256 values without losing any.
    port.open("COM1:", 9600, 512);

    // The bytes go one call at a time; receive(256) then checks both their values and their order.
    for (uint8_t b : all) port.write_byte(b);
    EXPECT_EQ(receive(all.size()), all);

    send(all);
    pump_until(port, 256);
    EXPECT_EQ(port.waiting_count(), 256);
    EXPECT_EQ(take_all(port), all);
    EXPECT_NO_THROW(port.check());
}

TEST_F(PosixSerialPortOnPty, AReplyWakesOnceWhenWholeYetPartBytesAreStillTaken) {
    PosixSerialPort port(map_);
    port.open("COM1:", 9600, 64);
    const Bytes frame{129, 0, 129};
    port.write_bytes(frame);
    EXPECT_EQ(receive(3), frame);

    auto readable = [&] {
        pollfd p{port.wait_handle(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    };
    // The threshold is 4, and only 2 bytes arrive, so the wait handle must not become readable.
    port.wake_on_bytes(4);
    send({129, 0x56});
    await_queued(2);
    EXPECT_FALSE(readable());
    // Half a reply is no reason to wake, but a pump takes it all the same.
    pump_until(port, 2);
    // Worked through: the 2 bytes already pumped count toward the threshold of 4, so after 0x34 (3
    // in all) the handle stays quiet, and after 0x12 (4 in all, 2 still queued) it is readable.
    port.wake_on_bytes(4);
    send({0x34});
    await_queued(1);
    EXPECT_FALSE(readable());
    send({0x12});
    await_queued(2);
    EXPECT_TRUE(readable());
    pump_until(port, 4);

    // With a threshold of 1 the next single byte wakes it.
    port.wake_on_bytes(1);
    send({7});
    await_queued(1);
    EXPECT_TRUE(readable());
}

TEST_F(PosixSerialPortOnPty, ARunOfReadingsSetsTheWakeThresholdOnce) {
    testing::VirtualClock clock;
    testing::VirtualTerminal terminal{clock};
    Console console{terminal};
    PosixSerialPort port(map_);
    Program p(console, port, clock);
    port.open("COM1:", 9600, 64);
    p.reply_timeout = 1;
    const Bytes request{129, 0, 129};
    const Bytes reply{129, 0x56, 0x34, 0x12};
    // In raw mode the interrupt character means nothing, so it can mark the settings: any
    // tcsetattr() of the port puts its own back.
    auto mark_settings = [&] {
        termios t = device_settings();
        t.c_cc[VINTR] = 'K';
        ASSERT_EQ(tcsetattr(line_.slave(), TCSANOW, &t), 0);
    };
    auto one_reading = [&] {
        send_frame(p, 129, 0);
        ASSERT_EQ(receive(3), request);
        // The module answers while the program sleeps; the pump after the sleep finds it whole.
        clock.schedule(clock.absolute() + 0.005, [&] {
            send(reply);
            pollfd whole{line_.slave(), POLLIN, 0};
            ASSERT_EQ(::poll(&whole, 1, 1000), 1);
        });
        // Four is the reply's length; after the first reading the device's VMIN shows this count.
        p.expected_bytes = 4;
        await_reply(p, false);
        Bytes got;
        for (int i = 0; i < 4; ++i) got.push_back(static_cast<uint8_t>(port.take_byte()));
        ASSERT_EQ(got, reply);
    };

    one_reading();
    EXPECT_EQ(device_settings().c_cc[VMIN], 4);
    mark_settings();
    // Nineteen more readings, each followed by poll_key, must leave VMIN at 4 and the 'K' mark in
    // place, so the port made no further tcsetattr call during the run.
    for (int reading = 2; reading <= 20; ++reading) {
        SCOPED_TRACE(reading);
        one_reading();
        poll_key(p);  // as the readout does between readings
        termios t = device_settings();
        ASSERT_EQ(t.c_cc[VMIN], 4);
        ASSERT_EQ(t.c_cc[VINTR], 'K') << "the wake threshold was set again";
    }

    // A pause must wake at every byte: it sets the threshold back to one.
    pause_for(p, 0.1f);
    termios t = device_settings();
    // VINTR no longer holds 'K', showing the pause wrote the settings anew.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_NE(t.c_cc[VINTR], 'K');
}

TEST_F(PosixSerialPortOnPty, OpenDiscardsStaleInputAndTheBufferDropsWhatExceedsItsSize) {
    send({'o', 'l', 'd'});
    await_queued(3);
    PosixSerialPort port(map_);
    // A 4-byte buffer at 300 baud, opened after three stale bytes were queued.
    port.open("COM1:", 300, 4);
    // The open flushed the stale "old" from the driver.
    await_queued(0);
    EXPECT_EQ(port.lost_count(), 0);

    send({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    await_queued(10);
    // One pump keeps the first 4 bytes and drains the other 6 from the driver.
    port.pump();
    EXPECT_EQ(port.waiting_count(), 4);
    await_queued(0);  // the rest was taken from the driver and lost, not left for later
    port.pump();
    // 6 is the 10 bytes sent less the 4 the buffer kept.
    EXPECT_EQ(port.lost_count(), 6);
    EXPECT_EQ(take_all(port), (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(port.take_byte(), -1);
    // The count is of this opening only.
    port.open("COM1:", 300, 4);
    EXPECT_EQ(port.lost_count(), 0);
}

TEST_F(PosixSerialPortOnPty, HoldsTheDeviceForItselfUntilClosedThenReopens) {
    PosixSerialPort first(map_);
    PosixSerialPort second(map_);
    first.open("COM1:", 9600, 16);
    // The open set TIOCEXCL on the device.
    EXPECT_EQ(exclusive_mode(), 1);

    PortError busy = failure_of_open(second, "COM1:", 9600);
    EXPECT_EQ(busy.what(), "COM1: (" + line_.path() + "): in use by another program");
    EXPECT_FALSE(busy.lasting()) << "the holder may let go of it";
    EXPECT_FALSE(second.is_open());
    EXPECT_EQ(exclusive_mode(), 1) << "a refused opener lifted the holder's exclusive mode";
    first.write_byte('a');
    EXPECT_EQ(receive(1), Bytes{'a'});

    first.close();
    // A second close does nothing.
    first.close();
    EXPECT_EQ(exclusive_mode(), 0);
    EXPECT_FALSE(first.is_open());
    // A closed port offers no descriptor to wait on.
    EXPECT_EQ(first.wait_handle(), -1);

    // After first let go, second opens at another rate; after second closes, first opens again, so
    // each close released the device.
    second.open("COM1:", 2400, 16);
    second.write_byte('b');
    EXPECT_EQ(receive(1), Bytes{'b'});
    second.close();
    first.open("COM1:", 300, 16);
    first.write_byte('c');
    EXPECT_EQ(receive(1), Bytes{'c'});
}

TEST_F(PosixSerialPortOnPty, ReleaseAfterACrashLiftsTheExclusiveMarkOfTheOpenDeviceOnly) {
    PosixSerialPort port(map_);
    PosixSerialPort::release_after_crash(&port);  // nothing open: nothing to do
    port.open("COM1:", 9600, 16);
    ASSERT_EQ(exclusive_mode(), 1);
    // What the crash handler does before the process dies; the kernel does the rest.
    PosixSerialPort::release_after_crash(&port);
    EXPECT_EQ(exclusive_mode(), 0);

    // Once closed, its old descriptor number may be another port's: that one keeps its mark.
    port.close();
    PosixSerialPort other(map_);
    other.open("COM1:", 300, 16);
    ASSERT_EQ(exclusive_mode(), 1);
    // The closed port holds no descriptor, so the other port's exclusive mark stays.
    PosixSerialPort::release_after_crash(&port);
    EXPECT_EQ(exclusive_mode(), 1);
}

TEST_F(PosixSerialPortOnPty, DeviceThatDisappearsFailsUntilClosedAndKeepsItsBytes) {
    PosixSerialPort port(map_);
    port.open("COM1:", 9600, 16);
    send({0x81, 0x42});
    pump_until(port, 2);

    vanish();
    // The pump notices the hang-up without throwing, and the port gives up its descriptor:
    // wait_handle becomes -1.
    EXPECT_NO_THROW(port.pump());
    EXPECT_EQ(port.wait_handle(), -1);
    const std::string failure = "COM1: (" + line_.path() + "): the device hung up";
    // check reports the same failure every time it is called, not only once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            port.check();
            ADD_FAILURE() << "check() did not report the lost device";
        } catch (const PortError& e) {
            EXPECT_EQ(e.what(), failure);
        }
    }
    try {
        port.write_byte(0);
        ADD_FAILURE() << "write_byte() wrote to a lost device";
    } catch (const PortError& e) {
        EXPECT_EQ(e.what(), failure);
    }
    // Bytes pumped before the hang-up can still be taken.
    EXPECT_EQ(take_all(port), (Bytes{0x81, 0x42}));

    port.close();
    // close clears the failure; write_byte still throws because the port is now closed.
    EXPECT_NO_THROW(port.check());
    EXPECT_THROW(port.write_byte(0), PortError);
}

TEST_F(PosixSerialPortOnPty, StuckTransmitterTimesOutWithoutLosingThePort) {
    // The second argument is the write timeout, here 50 ms.
    PosixSerialPort port(map_, 50ms);
    port.open("COM1:", 9600, 16);
    // TCOOFF on the slave suspends the tty's output, so the port's write cannot finish.
    ASSERT_EQ(tcflow(line_.slave(), TCOOFF), 0);
    auto start = std::chrono::steady_clock::now();
    try {
        port.write_byte('x');
        ADD_FAILURE() << "a stopped line took a byte";
    } catch (const PortError& e) {
        EXPECT_EQ(e.what(), "COM1: (" + line_.path() + "): write timed out");
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    // The write must wait out the timeout yet give up well within a second.
    EXPECT_GE(elapsed, 50ms);
    EXPECT_LT(elapsed, 1s);

    // After TCOON the same open port writes and check passes, so a timeout leaves the port usable.
    ASSERT_EQ(tcflow(line_.slave(), TCOON), 0);
    port.write_byte('y');
    EXPECT_EQ(receive(1), Bytes{'y'});
    EXPECT_NO_THROW(port.check());
}

TEST_F(PosixSerialPortOnPty, OpenFailuresNameThePortAndLeaveItClosed) {
    RegularFile regular;
    struct Case {
        std::string com2;
        std::string name;
        int baud;
        std::string message;
    };
    // Each is lasting: no wait mends it.
    const std::vector<Case> cases = {
        {"/dev/ttyS1", "COM3:", 9600, "COM3: is not a serial port name"},
        {"/dev/ttyS1", "COM1", 9600, "COM1 is not a serial port name"},
        {"/dev/ttyS1", "/dev/ttyS0", 9600, "/dev/ttyS0 is not a serial port name"},
        {"/dev/ttyS1", "COM1:", 19200, "COM1: (" + line_.path() + "): 19200 baud is not supported"},
        {"/nonexistent/tty", "COM2:", 9600, "COM2: (/nonexistent/tty): no such device"},
        {"/dev/null", "COM2:", 300, "COM2: (/dev/null): not a serial device"},
        {regular.path(), "COM2:", 300, "COM2: (" + regular.path() + "): not a serial device"},
        {regular.path() + "/tty", "COM2:", 300,
         "COM2: (" + regular.path() + "/tty): no such device"},
        {"/tmp", "COM2:", 300, "COM2: (/tmp): a folder, not a serial device"},
    };
    // The first three cases fail on the name alone, the fourth on the rate with COM1: still the
    // pty, and the rest on what COM2:'s path is: missing, not a terminal, a path through a plain
    // file, or a folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.com2);
        PortMap map = map_;
        map.com2 = c.com2;
        PosixSerialPort port(map);
        PortError failure = failure_of_open(port, c.name, c.baud);
        EXPECT_EQ(failure.what(), c.message);
        EXPECT_TRUE(failure.lasting());
        EXPECT_EQ(failure.advice(), "");
        EXPECT_FALSE(port.is_open());
        EXPECT_EQ(port.wait_handle(), -1);
        // Writing to a port whose open failed throws.
        EXPECT_THROW(port.write_byte(0), PortError);
    }
    // A failed open let go of the device: the next program can have it.
    PosixSerialPort port(map_);
    EXPECT_NO_THROW(port.open("COM1:", 9600, 16));
    EXPECT_EQ(exclusive_mode(), 1);
}

// A device the user may not open names the group that may, and the line that joins it.
TEST_F(PosixSerialPortOnPty, ADeviceTheUserMayNotOpenNamesTheGroupThatMay) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    gid_t group = ::getegid();
    const ::group* own = ::getgrgid(group);
    const ::passwd* user = ::getpwuid(::geteuid());
    ASSERT_TRUE(own && user);
    // With mode 0 on the slave path only root could open it.
    ASSERT_EQ(::chmod(line_.path().c_str(), 0), 0);
    PosixSerialPort port(map_);
    PortError failure = failure_of_open(port, "COM1:", 9600);
    EXPECT_EQ(failure.what(), "COM1: (" + line_.path() + "): Permission denied");
    EXPECT_TRUE(failure.lasting());
    EXPECT_EQ(failure.advice(), "") << "the group may not use it either";

    // Mode 0060 lets the group read and write but not the owner, so joining the group would help
    // and the advice names it.
    ASSERT_EQ(::chmod(line_.path().c_str(), 0060), 0);
    failure = failure_of_open(port, "COM1:", 9600);
    EXPECT_TRUE(failure.lasting());
    std::string name = own->gr_name;
    // The advice is only checked when the effective group is not 0.
    if (group != 0) {
        EXPECT_EQ(failure.advice(), line_.path() + " belongs to the group " + name +
                                        "; to join it: sudo usermod -a -G " + name + " " +
                                        user->pw_name + " (then log in again)");
    }
}

TEST(PosixSerialPortMap, OnlyTheTwoPortNamesLeadToDevices) {
    PortMap map{"/dev/ttyUSB0", "/dev/ttyACM3"};
    EXPECT_EQ(map.device_for("COM1:"), "/dev/ttyUSB0");
    EXPECT_EQ(map.device_for("COM2:"), "/dev/ttyACM3");
    // Matching is exact and case-sensitive: the colon is required, and a device path is not a port
    // name.
    for (const char* other : {"COM3:", "com1:", "COM1", "", "/dev/ttyUSB0"})
        EXPECT_EQ(map.device_for(other), std::nullopt) << other;
    // A default PortMap sends COM2: to /dev/ttyS1.
    EXPECT_EQ(PortMap{}.device_for("COM2:"), "/dev/ttyS1");
}

}  // namespace
}  // namespace kestovan
