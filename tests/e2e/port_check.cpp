// port_check DEVICE: could another program take DEVICE now, as kestovan takes its serial port?
// Opens it, locks it (flock) and asks whether it is still marked for exclusive use (TIOCEXCL),
// a mark that root passes but every other user is refused by, so the answer holds for them too.
// Prints "free" and ends with 0, or the reason and ends with 1.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: port_check DEVICE\n");
        return 2;
    }
    int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::printf("cannot open: %s\n", std::strerror(errno));
        return 1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::printf("locked by another program: %s\n", std::strerror(errno));
        return 1;
    }
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0) {
        std::printf("cannot ask for the exclusive mark: %s\n", std::strerror(errno));
        return 1;
    }
    if (exclusive != 0) {
        std::printf("still marked for exclusive use\n");
        return 1;
    }
    std::printf("free\n");
    return 0;
}
