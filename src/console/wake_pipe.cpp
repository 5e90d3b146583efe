/*
 * Wraps a non-blocking, close-on-exec pipe: wake puts one byte in the write end, and after a wait
 * on the read end returns, drain empties it.
 */
#include "console/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kestovan {

WakePipe::WakePipe() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    read_end_ = ends[0];
    write_end_ = ends[1];
}

WakePipe::~WakePipe() {
    close(read_end_);
    close(write_end_);
}

// Saving and restoring errno keeps a call from inside a signal handler from changing the errno of
// the code it interrupted.
void WakePipe::wake() const noexcept {
    int saved_errno = errno;
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = write(write_end_, &byte, 1);
    errno = saved_errno;
}

bool WakePipe::drain(std::string* bytes) const {
    char chunk[64];
    bool any = false;
    // The loop ends when read returns 0 or -1; once the pipe is empty, the non-blocking end fails
    // instead of blocking.
    for (ssize_t n; (n = read(read_end_, chunk, sizeof chunk)) > 0;) {
        any = true;
        if (bytes) bytes->append(chunk, static_cast<size_t>(n));
    }
    return any;
}

}  // namespace kestovan
