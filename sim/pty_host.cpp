#include "pty_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace kestovan::sim {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

int baud_of(speed_t speed) {
    switch (speed) {
        case B300:
            return 300;
        case B600:
            return 600;
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        default:
            return 0;  // a rate the module never uses: every byte is a framing error
    }
}

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Milliseconds poll() may sleep until `when`, rounded up so it never wakes early.
int timeout_until(double when, double now) {
    if (std::isinf(when)) return -1;
    double ms = std::ceil((when - now) * 1000.0);
    if (ms <= 0) return 0;
    return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

}  // namespace

PtyHost::PtyHost(const SimulationSetup& setup) {
    module_.faults() = setup.faults;
    module_.set_wiring(setup.wiring);
    try {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0) fail("posix_openpt");
        if (::grantpt(master_) != 0) fail("grantpt");
        if (::unlockpt(master_) != 0) fail("unlockpt");
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0) fail("ptsname_r");
        slave_path_ = name;
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) fail("open pseudo-terminal slave");
        // Raw from the start: a line discipline that echoed or translated would put bytes on
        // the line that the module never sent.
        termios tio{};
        if (::tcgetattr(slave_, &tio) != 0) fail("tcgetattr");
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B300);
        ::cfsetospeed(&tio, B300);
        if (::tcsetattr(slave_, TCSANOW, &tio) != 0) fail("tcsetattr");
        int flags = ::fcntl(master_, F_GETFL);
        if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl");
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) fail("eventfd");
    } catch (...) {
        if (wake_ >= 0) ::close(wake_);
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
        throw;
    }
}

PtyHost::~PtyHost() {
    stop();
    ::close(wake_);
    ::close(slave_);
    ::close(master_);
}

void PtyHost::start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { serve(); });
}

void PtyHost::stop() {
    request_stop();
    if (thread_.joinable()) thread_.join();
}

void PtyHost::run() {
    serve();
}

void PtyHost::request_stop() noexcept {
    stop_requested_.store(true);
    uint64_t one = 1;
    // Only write(), which a signal handler may call; a full counter already wakes the loop.
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

double PtyHost::seconds() const {
    return steady_seconds() - origin_;
}

int PtyHost::host_baud() const {
    // The slave's settings are the ones the program made on its side of the line.
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) return 0;
    return baud_of(::cfgetospeed(&tio));
}

void PtyHost::serve() {
    origin_ = steady_seconds();
    while (!stop_requested_.load()) {
        pollfd fds[2] = {
            {wake_, POLLIN, 0},
            {master_, static_cast<short>(POLLIN | (backlog_.empty() ? 0 : POLLOUT)), 0}};
        int timeout = timeout_until(module_.next_event_time(), seconds());
        int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (stop_requested_.load() || (ready > 0 && (fds[0].revents & POLLIN))) break;
        double now = seconds();
        if (ready > 0 && (fds[1].revents & POLLIN)) take_input(now);
        std::vector<SentByte> due;
        module_.advance_to(now, due);
        for (const SentByte& byte : due) backlog_.push_back(static_cast<char>(byte.value));
        flush_output();
        conversions_served_.store(module_.conversions_served());
    }
}

void PtyHost::take_input(double now) {
    unsigned char buffer[256];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return;
    int baud = host_baud();
    for (ssize_t i = 0; i < n; ++i) module_.receive(buffer[i], now, baud);
}

void PtyHost::flush_output() {
    if (line_limit_ > 0 && !backlog_.empty()) {
        // The bytes due now that the line has no room for are gone: the module never waits.
        int unread = 0;
        if (::ioctl(slave_, FIONREAD, &unread) != 0) unread = 0;
        size_t room = line_limit_ > static_cast<size_t>(unread) ? line_limit_ - unread : 0;
        if (backlog_.size() > room) {
            if (lost_observer_) lost_observer_(backlog_.data() + room, backlog_.size() - room);
            backlog_.resize(room);
        }
    }
    while (!backlog_.empty()) {
        ssize_t n = ::write(master_, backlog_.data(), backlog_.size());
        if (n <= 0) return;  // the slave's input queue is full: POLLOUT says when to go on
        if (sent_observer_) sent_observer_(backlog_.data(), static_cast<size_t>(n));
        backlog_.erase(0, static_cast<size_t>(n));
    }
}

std::unique_ptr<PtyHost> simulate_module(PortMap& ports, const SimulationSetup& setup) {
    auto module = std::make_unique<PtyHost>(setup);
    module->start();
    ports.com1 = ports.com2 = module->slave_path();
    return module;
}

}  // namespace kestovan::sim
