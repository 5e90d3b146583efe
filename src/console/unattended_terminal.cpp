#include "console/unattended_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include "console/terminal_keys.h"

namespace kestovan {

namespace {

// A handler may only touch plain data and async-signal-safe calls.
constexpr std::array stop_signals{SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t signals_received = 0;
volatile sig_atomic_t last_signal = 0;
int wake_read_end = -1;
int wake_write_end = -1;
bool active = false;
std::array<struct sigaction, stop_signals.size()> previous_stop_actions{};
struct sigaction previous_pipe_action {};

// The first two signals are the program's to handle; a third means it no longer looks.
constexpr sig_atomic_t signals_handled = 2;

void on_stop_signal(int signal_number) {
    int saved_errno = errno;
    last_signal = signal_number;
    if (signals_received >= signals_handled) _exit(terminate_status(signal_number));
    signals_received = signals_received + 1;
    char byte = 0;
    // A full pipe already wakes the program; nothing is lost by a failed write.
    [[maybe_unused]] ssize_t ignored = write(wake_write_end, &byte, 1);
    errno = saved_errno;
}

std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Stop requests already raised as a TerminateRequest.
int signals_raised = 0;

}  // namespace

UnattendedTerminal::UnattendedTerminal() {
    if (active) throw std::runtime_error("an unattended terminal already exists");
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) throw system_error("cannot create a pipe");
    wake_read_end = ends[0];
    wake_write_end = ends[1];
    signals_received = 0;
    signals_raised = 0;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    // Reads and writes elsewhere go on undisturbed; the waits watch the pipe, not EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : stop_signals) sigaddset(&action.sa_mask, s);
    for (std::size_t i = 0; i < stop_signals.size(); ++i) {
        sigaction(stop_signals[i], nullptr, &previous_stop_actions[i]);
        // A signal ignored from the start stays ignored: whoever started the run asked for that
        // (nohup, or SIGINT for a job a script started in the background).
        if (previous_stop_actions[i].sa_handler != SIG_IGN)
            sigaction(stop_signals[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_pipe_action);
    active = true;
}

UnattendedTerminal::~UnattendedTerminal() {
    for (std::size_t i = 0; i < stop_signals.size(); ++i)
        sigaction(stop_signals[i], &previous_stop_actions[i], nullptr);
    sigaction(SIGPIPE, &previous_pipe_action, nullptr);
    for (int* fd : {&wake_read_end, &wake_write_end}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    active = false;
}

void UnattendedTerminal::read_keys(std::string&) {
    // The handler counts before it writes the wake byte, so an empty count means an empty pipe:
    // a fast run reads nothing here until its first signal.
    char bytes[16];
    if (signals_received > 0)
        while (read(wake_read_end, bytes, sizeof bytes) > 0) {
        }
    if (signals_raised < signals_received) {
        ++signals_raised;
        throw TerminateRequest{terminate_status(last_signal)};
    }
}

int UnattendedTerminal::wait_handle() const {
    return wake_read_end;
}

void UnattendedTerminal::write_to_standard_error(const std::string& text) {
    const char* bytes = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere left to say anything
        bytes += n;
        left -= static_cast<size_t>(n);
    }
}

bool UnattendedTerminal::standard_error_is_terminal() const {
    return ::isatty(STDERR_FILENO) == 1;
}

bool UnattendedTerminal::standard_output_is_terminal() const {
    return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace kestovan
