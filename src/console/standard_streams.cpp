#include "console/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kestovan {

namespace {

// Whether descriptor `fd` was closed, which it now no longer is.
bool fill_if_closed(int fd, int flags) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
    // The lower standard descriptors are open by now, so the lowest free number is `fd`.
    int null = ::open("/dev/null", flags);
    if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
    return true;
}

}  // namespace

StandardStreams fill_closed_standard_streams() {
    StandardStreams found;
    found.input_closed = fill_if_closed(STDIN_FILENO, O_RDONLY);
    found.output_closed = fill_if_closed(STDOUT_FILENO, O_WRONLY);
    found.error_closed = fill_if_closed(STDERR_FILENO, O_WRONLY);
    return found;
}

}  // namespace kestovan
