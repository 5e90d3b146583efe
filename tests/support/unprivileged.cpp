/*
 * Runs a test piece in a forked child and carries its text back through a pipe. A child that
 * starts as root first drops its groups, group and user. The parent reads the pipe to its end and
 * then waits for the child. Any exit other than a clean zero becomes a "child failed" text that
 * keeps whatever was read.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

namespace kestovan::testing {

namespace {
// The ids the child takes when it starts as root.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// Loops because a pipe write may take only part of the text; a zero or failed write gives false.
bool write_all(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The child's side: drops root, runs the piece, writes its answer, and ends without running the
// parent's exit handlers or destructors.
[[noreturn]] void serve(int answer, const std::function<std::string()>& piece) {
    std::string text;
    // Groups and group go first, because once the user id is given up the process may no longer
    // change them.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0)) {
        text = "child failed: cannot become nobody";
    } else {
        try {
            text = piece();
        } catch (const std::exception& e) {
            text = std::string("child failed: ") + e.what();
        }
    }
    _exit(write_all(answer, text) ? 0 : 1);
}
}  // namespace

std::string run_unprivileged(const std::function<std::string()>& piece) {
    int ends[2];
    if (::pipe(ends) != 0) return "child failed: no pipe";
    pid_t child = ::fork();
    if (child < 0) return "child failed: no fork";
    if (child == 0) {
        ::close(ends[0]);
        serve(ends[1], piece);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed: status " + std::to_string(status) + ": " + text;
    return text;
}

}  // namespace kestovan::testing
