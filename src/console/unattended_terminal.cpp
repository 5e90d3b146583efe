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
// Every signal taken over: those that stop a run, and SIGUSR1, which asks for a progress line.
constexpr std::array handled_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1};
volatile sig_atomic_t signals_received = 0;
volatile sig_atomic_t last_signal = 0;
volatile sig_atomic_t progress_requests = 0;
int wake_read_end = -1;
int wake_write_end = -1;
bool active = false;
std::array<struct sigaction, handled_signals.size()> previous_actions{};
struct sigaction previous_pipe_action {};

// The program handles the first three stop signals, and always looks for them while it waits.
// Only a program held up outside its waits (a FIFO's open waiting for its reader) needs a
// fourth, which ends the process from the handler.
constexpr sig_atomic_t signals_handled = 3;

void wake() {
    char byte = 0;
    // A full pipe already wakes the program; nothing is lost by a failed write.
    [[maybe_unused]] ssize_t ignored = write(wake_write_end, &byte, 1);
}

void on_stop_signal(int signal_number) {
    int saved_errno = errno;
    last_signal = signal_number;
    if (signals_received >= signals_handled) _exit(terminate_status(signal_number));
    signals_received = signals_received + 1;
    wake();
    errno = saved_errno;
}

void on_progress_signal(int) {
    int saved_errno = errno;
    progress_requests = progress_requests + 1;
    wake();
    errno = saved_errno;
}

std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Stop requests already raised as a TerminateRequest, and progress requests already taken.
int signals_raised = 0;
int progress_requests_taken = 0;

}  // namespace

UnattendedTerminal::UnattendedTerminal() {
    if (active) throw std::runtime_error("an unattended terminal already exists");
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) throw system_error("cannot create a pipe");
    wake_read_end = ends[0];
    wake_write_end = ends[1];
    signals_received = 0;
    signals_raised = 0;
    progress_requests = 0;
    progress_requests_taken = 0;
    struct sigaction action {};
    // Reads and writes elsewhere go on undisturbed; the waits watch the pipe, not EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : handled_signals) sigaddset(&action.sa_mask, s);
    for (std::size_t i = 0; i < handled_signals.size(); ++i) {
        sigaction(handled_signals[i], nullptr, &previous_actions[i]);
        action.sa_handler = handled_signals[i] == SIGUSR1 ? on_progress_signal : on_stop_signal;
        // A signal ignored from the start stays ignored: whoever started the run asked for that
        // (nohup, or SIGINT for a job a script started in the background).
        if (previous_actions[i].sa_handler != SIG_IGN)
            sigaction(handled_signals[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_pipe_action);
    active = true;
}

UnattendedTerminal::~UnattendedTerminal() {
    for (std::size_t i = 0; i < handled_signals.size(); ++i)
        sigaction(handled_signals[i], &previous_actions[i], nullptr);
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
    if (signals_received > 0 || progress_requests > 0)
        while (read(wake_read_end, bytes, sizeof bytes) > 0) {
        }
    if (signals_raised < signals_received) {
        ++signals_raised;
        throw TerminateRequest{terminate_status(last_signal)};
    }
}

bool UnattendedTerminal::take_progress_request() {
    if (progress_requests_taken == progress_requests) return false;
    progress_requests_taken = progress_requests;
    return true;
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
