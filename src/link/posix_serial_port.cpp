#include "link/posix_serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

namespace kestovan {

namespace {

std::optional<speed_t> speed_for(int baud) {
    switch (baud) {
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        default:
            return std::nullopt;
    }
}

// Raw 8N1: every byte passes unchanged both ways, no flow control, and no modem line is
// waited for. A read never blocks and returns what is there.
constexpr int32_t max_vmin = 255;  // VMIN is one byte

void make_raw_8n1(termios& t, speed_t speed) {
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
}

// Why an open failed, in the words a user needs for the usual causes, and whether waiting could
// mend it: another program may let go of the device, but a missing device, a file that is no
// serial device and a permission stay as they are.
struct OpenFailure {
    std::string cause;
    bool lasting;
};

OpenFailure open_failure(int error) {
    switch (error) {
        case EBUSY:
        case EWOULDBLOCK:  // the lock of another program
            return {"in use by another program", false};
        case ENOTTY:
            return {"not a serial device", true};
        case EISDIR:
            return {"a folder, not a serial device", true};
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return {"no such device", true};
        case EACCES:
        case EPERM:
        case ELOOP:
        case ENAMETOOLONG:
        case EROFS:
            return {std::strerror(error), true};
        default:
            return {std::strerror(error), false};
    }
}

// For a device the user may not open: the group that may, and how to join it. Nothing when the
// device gives only its owner the right.
std::string permission_advice(const std::string& device) {
    struct stat info {};
    constexpr mode_t read_and_write = S_IRGRP | S_IWGRP;
    if (::stat(device.c_str(), &info) != 0 || (info.st_mode & read_and_write) != read_and_write)
        return "";
    const group* owner = ::getgrgid(info.st_gid);
    if (!owner || info.st_gid == 0) return "";
    const passwd* user = ::getpwuid(::geteuid());
    std::string user_name = user ? user->pw_name : "$USER";
    std::string group_name = owner->gr_name;
    return device + " belongs to the group " + group_name + "; to join it: sudo usermod -a -G " +
           group_name + " " + user_name + " (then log in again)";
}

PortError open_error(const std::string& where, int error, const std::string& device) {
    OpenFailure failure = open_failure(error);
    return PortError(where + ": " + failure.cause, failure.lasting,
                     error == EACCES ? permission_advice(device) : "");
}

}  // namespace

PosixSerialPort::PosixSerialPort(PortMap map, std::chrono::milliseconds write_timeout)
    : map_(std::move(map)), write_timeout_(write_timeout) {}

PosixSerialPort::~PosixSerialPort() {
    close();
}

std::string PosixSerialPort::where() const {
    return name_ + " (" + device_ + ")";
}

void PosixSerialPort::open(const std::string& port_name, int baud, int buffer_size) {
    close();
    name_ = port_name;
    device_.clear();
    std::optional<std::string> device = map_.device_for(port_name);
    if (!device) throw PortError(port_name + " is not a serial port name", true);
    device_ = *device;
    std::optional<speed_t> speed = speed_for(baud);
    if (!speed)
        throw PortError(where() + ": " + std::to_string(baud) + " baud is not supported", true);

    int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw open_error(where(), errno, device_);
    bool exclusive = false;
    auto fail = [&](const PortError& error) {
        // Only our own exclusive mark is lifted: a refused second opener must not unlock the
        // device for everyone else.
        if (exclusive) {
            exclusive_fd_ = -1;
            ::ioctl(fd, TIOCNXCL);
        }
        ::close(fd);
        throw error;
    };
    auto fail_for = [&](int error) { fail(open_error(where(), error, device_)); };
    // The lock keeps out programs that honour it (and root, whom TIOCEXCL lets through); the
    // exclusive mode keeps out everyone else. Both refusals read the same.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) fail_for(errno);
    if (::ioctl(fd, TIOCEXCL) != 0) fail_for(errno);
    exclusive = true;
    exclusive_fd_ = fd;

    termios t{};
    if (::tcgetattr(fd, &t) != 0) fail_for(errno);
    make_raw_8n1(t, *speed);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) fail(PortError(where() + ": " + std::strerror(errno)));
    // tcsetattr succeeds when any part of the change took; a driver that cannot do the rate
    // would otherwise talk to the module at another speed.
    termios taken{};
    if (::tcgetattr(fd, &taken) != 0) fail(PortError(where() + ": " + std::strerror(errno)));
    if (cfgetospeed(&taken) != *speed || cfgetispeed(&taken) != *speed)
        fail(PortError(where() + ": the device does not take " + std::to_string(baud) + " baud",
                       true));
    // Whatever the module sent before this open belongs to an earlier exchange.
    if (::tcflush(fd, TCIOFLUSH) != 0) fail(PortError(where() + ": " + std::strerror(errno)));

    buffer_.reset(buffer_size);
    settings_ = taken;
    wake_threshold_ = 1;  // VMIN 0 and 1 both report every byte
    fd_ = fd;
    open_ = true;
}

void PosixSerialPort::release_descriptor() {
    if (fd_ < 0) return;
    // The exclusive mark outlives our descriptor while anyone else holds the tty; left set, it
    // would refuse our own reopen.
    exclusive_fd_ = -1;
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

void PosixSerialPort::release_after_crash(void* port) noexcept {
    int fd = static_cast<PosixSerialPort*>(port)->exclusive_fd_.load();
    if (fd >= 0) ::ioctl(fd, TIOCNXCL);
}

void PosixSerialPort::close() {
    release_descriptor();
    buffer_.clear();
    failure_.reset();
    open_ = false;
}

void PosixSerialPort::latch_failure(const std::string& cause) {
    if (failure_) return;
    failure_ = where() + ": " + cause;
    release_descriptor();
}

void PosixSerialPort::throw_not_usable() const {
    if (failure_) throw PortError(*failure_);
    throw PortError(name_.empty() ? std::string("the serial port is not open")
                                  : name_ + " is not open");
}

void PosixSerialPort::check() {
    if (failure_) throw PortError(*failure_);
}

void PosixSerialPort::write_bytes(std::span<const uint8_t> bytes) {
    if (!open_ || failure_ || fd_ < 0) throw_not_usable();
    using std::chrono::steady_clock;
    const steady_clock::time_point deadline = steady_clock::now() + write_timeout_;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            latch_failure(std::strerror(errno));
            throw PortError(*failure_);
        }
        // The driver's queue is full; it drains at the line rate unless the transmitter is stuck.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) throw PortError(where() + ": write timed out");
        pollfd p{fd_, POLLOUT, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            latch_failure(std::strerror(errno));
            throw PortError(*failure_);
        }
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            latch_failure("the device hung up");
            throw PortError(*failure_);
        }
    }
}

PosixSerialPort::ReadEnd PosixSerialPort::read_all() {
    uint8_t chunk[4096];
    ReadEnd end;
    for (;;) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            // Past the buffer's size bytes are lost, as they would be in a buffer of that size.
            for (ssize_t i = 0; i < n; ++i) buffer_.push(chunk[i]);
            end.got_any = true;
            // A short read took all the driver held; asking again would only find it empty.
            if (n < static_cast<ssize_t>(sizeof chunk)) return end;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            end.read_zero = true;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            end.error = errno;
        }
        return end;
    }
}

std::optional<std::string> PosixSerialPort::read_available(bool input_reported) {
    ReadEnd end = read_all();
    if (end.error != 0) return std::strerror(end.error);
    // With VMIN and VTIME 0 an empty tty reads 0 rather than EAGAIN.
    if (end.read_zero && input_reported && !end.got_any) return "the device hung up";
    return std::nullopt;
}

void PosixSerialPort::pump() {
    if (!open_ || failure_ || fd_ < 0) return;
    // With a threshold above one byte VMIN is above 0, and an empty line reads EAGAIN rather
    // than 0: one read takes whatever has come, a whole reply or part of one, without a poll.
    // Only a read of 0 or an error is left to the poll below to name.
    ReadEnd first;
    if (wake_threshold_ > 1) {
        first = read_all();
        if (!first.read_zero && first.error == 0) return;
    }
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return latch_failure(std::strerror(errno));
    if (ready == 0) {
        if (first.error != 0) latch_failure(std::strerror(first.error));
        return;
    }
    if ((p.revents & POLLNVAL) != 0) return latch_failure("the port's descriptor is not valid");
    if ((p.revents & (POLLHUP | POLLERR)) != 0) {
        // Keep what the driver still holds: the error report lists the bytes that arrived.
        read_available(false);
        return latch_failure((p.revents & POLLHUP) != 0 ? "the device hung up"
                                                        : "the device reported an error");
    }
    if ((p.revents & POLLIN) != 0) {
        if (std::optional<std::string> cause = read_available(true)) latch_failure(*cause);
    }
}

// A reply of several bytes then wakes the program once instead of once per byte: the driver's
// VMIN, with VTIME 0, is what poll() on a tty waits for.
void PosixSerialPort::wake_on_bytes(int32_t count) {
    if (!open_ || failure_ || fd_ < 0) return;
    int wanted = static_cast<int>(std::clamp<int32_t>(count - buffer_.size(), 1, max_vmin));
    if (wanted == wake_threshold_) return;
    termios t = settings_;
    t.c_cc[VMIN] = static_cast<cc_t>(wanted);
    t.c_cc[VTIME] = 0;
    // A threshold that cannot be set leaves the program waking per byte, which is only slower.
    if (::tcsetattr(fd_, TCSANOW, &t) == 0) wake_threshold_ = wanted;
}

}  // namespace kestovan
