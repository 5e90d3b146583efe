// pty_run: runs a command on a pseudo-terminal of a given size, passes its own standard input
// to the command as key presses and appends every byte the command writes to the terminal to a
// log file, unchanged. The log's size is then the number of bytes the command has written.
//
//   pty_run [--rows FILE] LOG COLUMNS ROWS COMMAND [ARG...]
//
// Prints "pid N" (the command's process id) on a line of its own once the command runs, and
// ends with the command's exit status when the command has ended.
//
// With --rows, it also keeps a model of the screen (terminal_model.h) and, after each piece of
// output it reads, appends every row whose text has changed to FILE as one line: the time of
// the read in seconds of CLOCK_MONOTONIC, the row number (from 1) and the row's text, e.g.
// "5123.456789 18          Scans completed                    4.00". Other programs on the
// machine can stamp their own events with the same clock and be compared with it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "terminal_model.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "pty_run: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

double monotonic_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The screen as the command has drawn it, and the rows it has changed.
class RowWatch {
  public:
    RowWatch(std::FILE* out, int columns, int rows)
        : out_(out), model_(columns, rows), shown_(static_cast<size_t>(rows)) {}

    void feed(const char* data, size_t size, double when) {
        model_.feed(data, size);
        for (int r = 1; r <= model_.rows(); ++r) {
            std::string text = model_.row(r);
            if (text == shown_[static_cast<size_t>(r - 1)]) continue;
            std::fprintf(out_, "%.6f %d %s\n", when, r, text.c_str());
            shown_[static_cast<size_t>(r - 1)] = std::move(text);
        }
        std::fflush(out_);
    }
    long unknown_sequences() const { return model_.unknown_sequences(); }

  private:
    std::FILE* out_;
    kestovan::bench::TerminalModel model_;
    std::vector<std::string> shown_;
};

}  // namespace

int main(int argc, char** argv) {
    std::FILE* rows_file = nullptr;
    if (argc > 2 && std::strcmp(argv[1], "--rows") == 0) {
        rows_file = std::fopen(argv[2], "we");
        if (rows_file == nullptr) fail("open rows file");
        argc -= 2;
        argv += 2;
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: pty_run [--rows FILE] LOG COLUMNS ROWS COMMAND [ARG...]\n");
        return 2;
    }
    int log = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) fail("open log");
    winsize size{};
    size.ws_col = static_cast<unsigned short>(std::atoi(argv[2]));
    size.ws_row = static_cast<unsigned short>(std::atoi(argv[3]));

    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) fail("posix_openpt");
    const char* slave_name = ::ptsname(master);
    if (slave_name == nullptr) fail("ptsname");
    std::string slave_path = slave_name;

    pid_t child = ::fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        // The pseudo-terminal becomes the command's controlling terminal, as in a real one.
        ::setsid();
        int slave = ::open(slave_path.c_str(), O_RDWR);
        if (slave < 0) fail("open slave");
        ::ioctl(slave, TIOCSCTTY, 0);
        ::ioctl(slave, TIOCSWINSZ, &size);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        if (slave > 2) ::close(slave);
        ::execvp(argv[4], argv + 4);
        fail("exec");
    }
    std::printf("pid %d\n", static_cast<int>(child));
    std::fflush(stdout);

    std::unique_ptr<RowWatch> watch;
    if (rows_file != nullptr)
        watch = std::make_unique<RowWatch>(rows_file, size.ws_col, size.ws_row);

    bool keys_open = true;
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{master, POLLIN, 0}, {keys_open ? 0 : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;  // EIO: the command and everything it started closed the slave
            if (watch) watch->feed(buffer, static_cast<size_t>(n), monotonic_seconds());
            if (!write_all(log, buffer, static_cast<size_t>(n))) fail("write log");
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n <= 0) {
                keys_open = false;
            } else if (!write_all(master, buffer, static_cast<size_t>(n))) {
                break;
            }
        }
    }
    if (watch && watch->unknown_sequences() > 0) {
        std::fprintf(stderr, "pty_run: %ld control sequences the screen model does not know\n",
                     watch->unknown_sequences());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
