/*
 * Opens a pseudo-terminal pair and keeps descriptors on both ends. It grants and unlocks the pair,
 * reads the slave's path, opens the slave non-blocking and switches it to raw mode. It also sets
 * the master to non-blocking. The far end then writes through send and reads back through receive,
 * which polls the master until enough bytes come or a second passes. vanish closes both ends.
 */
#include "support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace kestovan::testing {

namespace {
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}
}  // namespace

PseudoTerminal::PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name))
        fail("pseudo-terminal slave");
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) fail("open slave");
    // The master must not block, so that a read in receive returns at once when nothing is queued.
    if (fcntl(master_, F_SETFL, O_NONBLOCK) != 0) fail("non-blocking master");
    termios raw{};
    if (tcgetattr(slave_, &raw) != 0) fail("tcgetattr");
    cfmakeraw(&raw);
    if (tcsetattr(slave_, TCSANOW, &raw) != 0) fail("tcsetattr");
}

void PseudoTerminal::vanish() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    // Setting both to -1 makes a second vanish, such as the one the destructor runs, close nothing
    // again.
    master_ = slave_ = -1;
}

bool PseudoTerminal::send(const std::vector<uint8_t>& bytes) {
    // One write call, with no retry. A partial write counts as false.
    return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::vector<uint8_t> PseudoTerminal::receive(size_t count) {
    std::vector<uint8_t> got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // The result can hold fewer than count bytes when the second runs out. It can hold more,
    // because each read takes up to 512 bytes.
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, 10);
        uint8_t chunk[512];
        ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n > 0) got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

}  // namespace kestovan::testing
