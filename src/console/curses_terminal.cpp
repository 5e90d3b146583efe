#include "console/curses_terminal.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "console/curses_main_screen.h"
#include "console/screen.h"

// Last, and without its function-like macros, so that curses renames nothing above.
#define NCURSES_NOMACROS
#include <curses.h>

namespace kestovan {

static_assert(curses_key::down == KEY_DOWN && curses_key::up == KEY_UP &&
              curses_key::left == KEY_LEFT && curses_key::right == KEY_RIGHT &&
              curses_key::home == KEY_HOME && curses_key::backspace == KEY_BACKSPACE &&
              curses_key::f0 == KEY_F0 && curses_key::delete_char == KEY_DC &&
              curses_key::insert_char == KEY_IC && curses_key::page_down == KEY_NPAGE &&
              curses_key::page_up == KEY_PPAGE && curses_key::enter == KEY_ENTER &&
              curses_key::keypad_upper_left == KEY_A1 && curses_key::keypad_upper_right == KEY_A3 &&
              curses_key::keypad_lower_left == KEY_C1 && curses_key::keypad_lower_right == KEY_C3 &&
              curses_key::end == KEY_END && curses_key::find == KEY_FIND &&
              curses_key::select == KEY_SELECT && curses_key::resize == KEY_RESIZE &&
              curses_key::min == KEY_MIN && curses_key::back_tab == KEY_BTAB &&
              curses_key::mouse == KEY_MOUSE);

namespace {

// Changes are drawn at most once per tick of the program's clock (1/18.2 s): as often as the
// eye follows, and the program's spinners turn no faster.
constexpr std::chrono::duration<double> draw_period{65536.0 / 1193180.0};

// What the signal handlers need lives here, outside any object: a handler can run at any
// moment, on any thread, and may only touch plain data and async-signal-safe calls.
struct termios saved_termios;
volatile sig_atomic_t have_saved_termios = 0;
// The bytes that take a terminal out of curses' modes (attributes, cursor, keypad), looked up
// once so that a crash handler only has to write() them.
char restore_bytes[512];
volatile sig_atomic_t restore_length = 0;
// The program draws on the terminal's main screen, which keeps its last screen when it ends, and
// the shell's prompt then comes below: at column 1 of the first row below both the text and the
// cursor (0-based; the number of rows means below the last row, which scrolls the screen by
// one). Kept up to date at every drawing, with the row the cursor was left on.
volatile sig_atomic_t park_row = 0;
volatile sig_atomic_t cursor_row = 0;
volatile sig_atomic_t terminate_signal = 0;
volatile sig_atomic_t resized = 0;
// Set before a handler writes to the wake pipe, so the pipe is read only when it holds a byte.
volatile sig_atomic_t wake_pending = 0;
// Set when the program continues after a stop, during which the shell had the terminal.
volatile sig_atomic_t continued = 0;
int wake_write_end = -1;
// Set by on_abrupt_end(); read by the handlers of a crash and of a second terminating signal.
std::atomic<void (*)(void*) noexcept> abrupt_end_action{nullptr};
std::atomic<void*> abrupt_end_context{nullptr};
static_assert(decltype(abrupt_end_action)::is_always_lock_free &&
              decltype(abrupt_end_context)::is_always_lock_free);

// Every signal whose default action ends the process is caught, so none of them can leave the
// terminal raw. Those that would only terminate end the program through its normal unwinding,
// as do the real-time signals from SIGRTMIN to SIGRTMAX; those that would dump core restore
// the terminal and then take their default action. SIGPIPE is among them: the program writes
// to no pipe, so only a sender from outside can raise it.
constexpr std::array terminate_signals{SIGINT,  SIGTERM, SIGHUP, SIGUSR1,   SIGUSR2, SIGALRM,
                                       SIGPIPE, SIGPWR,  SIGIO,  SIGSTKFLT, SIGPROF, SIGVTALRM};
constexpr std::array fatal_signals{SIGSEGV, SIGBUS,  SIGFPE,  SIGILL, SIGABRT,
                                   SIGQUIT, SIGXCPU, SIGXFSZ, SIGSYS, SIGTRAP};
// Linux has at most 32 real-time signals.
constexpr std::size_t real_time_count = 32;
constexpr std::size_t handled_count =
    terminate_signals.size() + real_time_count + fatal_signals.size() + 2;

// Everything the running terminal holds besides the object itself; only one can exist.
struct Session {
    bool active = false;
    SCREEN* screen = nullptr;
    int wake_read_end = -1;
    int wake_epoll = -1;
    std::array<int, handled_count> signals{};
    std::array<struct sigaction, handled_count> previous_actions{};
    std::size_t installed = 0;
    stack_t previous_alt_stack{};
    bool alt_stack_set = false;
};
Session session;

// Big enough for the fatal handler even when the crash is a stack overflow.
alignas(16) char alt_stack[64 * 1024];

void write_all(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Async-signal-safe: only write() and tcsetattr(). The cursor goes below the last screen by line
// ends from the row it was left on, which needs no terminal description.
void restore_terminal_now() {
    if (restore_length > 0) {
        write_all(STDOUT_FILENO, restore_bytes, static_cast<std::size_t>(restore_length));
        write_all(STDOUT_FILENO, "\r", 1);
        for (sig_atomic_t row = cursor_row; row < park_row; ++row)
            write_all(STDOUT_FILENO, "\r\n", 2);
    }
    if (have_saved_termios) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

// Async-signal-safe as long as the action is.
void run_abrupt_end_action() {
    void (*action)(void*) noexcept = abrupt_end_action.load();
    if (action != nullptr) action(abrupt_end_context.load());
}

void wake_the_program() {
    wake_pending = 1;
    if (wake_write_end >= 0) {
        char byte = 0;
        // A full pipe already wakes the program; nothing is lost by a failed write.
        [[maybe_unused]] ssize_t ignored = write(wake_write_end, &byte, 1);
    }
}

void on_terminate_signal(int signal_number) {
    int saved_errno = errno;
    if (terminate_signal == 0) {
        // The program ends through the next read_keys(), unwinding normally.
        terminate_signal = signal_number;
        wake_the_program();
        errno = saved_errno;
        return;
    }
    // Asked a second time: the program is stuck or already ending, so end it here.
    restore_terminal_now();
    run_abrupt_end_action();
    _exit(terminate_status(signal_number));
}

void on_resize_signal(int) {
    int saved_errno = errno;
    resized = 1;
    wake_the_program();
    errno = saved_errno;
}

// The terminal is given back while the program is stopped (raw mode keeps Ctrl+Z a key, so
// only a sender from outside stops it); the program takes it again once it continues. Being
// ours, this handler also keeps curses from swapping one of its own in and out at every refresh.
void on_stop_signal(int signal_number) {
    int saved_errno = errno;
    restore_terminal_now();
    struct sigaction ours {};
    sigaction(signal_number, nullptr, &ours);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signal_number);
    // The program stops here, unless its process group has no shell to stop it for.
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    sigaction(signal_number, &ours, nullptr);
    continued = 1;
    wake_the_program();
    errno = saved_errno;
}

void on_fatal_signal(int signal_number) {
    restore_terminal_now();
    run_abrupt_end_action();
    // The handler was reset on entry (SA_RESETHAND); the signal, blocked until we return, then
    // ends the process as it would have without us.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void install(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (int s : terminate_signals) sigaddset(&action.sa_mask, s);
    sigaddset(&action.sa_mask, SIGWINCH);
    std::size_t i = session.installed;
    if (i == handled_count) return;
    if (sigaction(signal_number, &action, &session.previous_actions[i]) == 0) {
        session.signals[i] = signal_number;
        ++session.installed;
    }
}

// Installed before curses starts, so curses sees them taken and adds no handlers of its own
// (its SIGINT handler would exit() from inside the handler).
void install_handlers() {
    stack_t stack{};
    stack.ss_sp = alt_stack;
    stack.ss_size = sizeof alt_stack;
    session.alt_stack_set = sigaltstack(&stack, &session.previous_alt_stack) == 0;

    // SA_RESTART keeps reads and writes elsewhere in the program free of EINTR; the waits do
    // not depend on EINTR, they watch the wake pipe.
    for (int s : terminate_signals) install(s, on_terminate_signal, SA_RESTART);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) install(s, on_terminate_signal, SA_RESTART);
    install(SIGWINCH, on_resize_signal, SA_RESTART);
    install(SIGTSTP, on_stop_signal, SA_RESTART);
    for (int s : fatal_signals) install(s, on_fatal_signal, SA_RESETHAND | SA_ONSTACK);
}

void uninstall_handlers() {
    while (session.installed > 0) {
        --session.installed;
        sigaction(session.signals[session.installed], &session.previous_actions[session.installed],
                  nullptr);
    }
    if (session.alt_stack_set) sigaltstack(&session.previous_alt_stack, nullptr);
    session.alt_stack_set = false;
}

std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// The program's waits sleep on one descriptor: an epoll set of the keyboard and the wake
// pipe, readable when either is.
void open_wake_handle() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) throw system_error("cannot create a pipe");
    session.wake_read_end = ends[0];
    wake_write_end = ends[1];
    session.wake_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (session.wake_epoll < 0) throw system_error("cannot create an epoll set");
    for (int fd : {STDIN_FILENO, session.wake_read_end}) {
        struct epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (epoll_ctl(session.wake_epoll, EPOLL_CTL_ADD, fd, &event) != 0)
            throw system_error("cannot watch the terminal");
    }
}

void close_wake_handle() {
    for (int* fd : {&session.wake_epoll, &session.wake_read_end, &wake_write_end}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void drain_wake_pipe() {
    if (!wake_pending) return;
    wake_pending = 0;
    char bytes[64];
    while (read(session.wake_read_end, bytes, sizeof bytes) > 0) {
    }
}

// True when the keyboard or the wake pipe has input. The epoll set answers from its list of
// ready handles, where curses' own check would poll the terminal itself.
bool input_ready() {
    struct epoll_event event {};
    int ready;
    do {
        ready = epoll_wait(session.wake_epoll, &event, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;  // on a failure curses looks for itself
}

// Leaves curses' screen and resumes it at once. Until a screen has once been resumed, curses
// writes its output out at every cursor move (it cannot tell it from a caller of the bare
// terminfo routines); after that, each refresh goes out in one write.
void leave_and_resume_curses() {
    endwin();
    doupdate();
}

void remember_restore_bytes() {
    // CAN first: it aborts an escape sequence that a crash may have cut in half.
    std::string bytes = "\x18";
    for (const char* capability : {"sgr0", "cnorm", "rmkx"}) {
        const char* value = tigetstr(capability);
        if (value != nullptr && value != reinterpret_cast<const char*>(-1))
            bytes += without_padding(value);
    }
    std::size_t length = std::min(bytes.size(), sizeof restore_bytes);
    std::memcpy(restore_bytes, bytes.data(), length);
    restore_length = static_cast<sig_atomic_t>(length);
}

// As leave_and_resume_curses(), and the terminal's alternate screen, which curses entered as it
// started, is left with it and never entered again: curses would leave it at the end, and the
// program's last screen with it.
void resume_curses_on_the_main_screen() {
    forget_entering_the_alternate_screen();
    endwin();
    forget_leaving_the_alternate_screen();
    doupdate();
}

// Notes where the shell's prompt is to come when the program ends (park_row, above).
void note_where_to_park() {
    int rows = getmaxy(stdscr);
    int columns = std::min(getmaxx(stdscr), 512);
    int cursor = getcury(stdscr);
    int cursor_column = getcurx(stdscr);
    int below = 0;
    std::array<char, 513> text;
    for (int row = rows - 1; row >= 0 && below == 0; --row) {
        int length = mvwinnstr(stdscr, row, 0, text.data(), columns);
        if (length > 0 && std::string_view(text.data(), static_cast<std::size_t>(length))
                                  .find_first_not_of(' ') != std::string_view::npos)
            below = row + 1;
    }
    // mvwinnstr moved curses' cursor: back to where the terminal's is.
    wmove(stdscr, cursor, cursor_column);
    cursor_row = cursor;
    park_row = std::max(below, cursor);
}

// After curses has ended, which leaves the cursor on the last row: to the row noted.
void park_cursor() {
    const char* address = tigetstr("cup");
    int rows = getmaxy(stdscr);
    if (address == nullptr || address == reinterpret_cast<const char*>(-1)) return;
    int row = std::min(static_cast<int>(park_row), rows - 1);
    std::string bytes = without_padding(tiparm(address, row, 0));
    if (park_row >= rows) bytes += "\r\n";
    write_all(STDOUT_FILENO, bytes.data(), bytes.size());
}

// Undoes whatever the constructor had done, in reverse order.
void end_session() {
    restore_length = 0;
    abrupt_end_action = nullptr;
    abrupt_end_context = nullptr;
    if (session.screen != nullptr) {
        endwin();
        park_cursor();
        delscreen(session.screen);
        session.screen = nullptr;
    }
    uninstall_handlers();
    close_wake_handle();
    have_saved_termios = 0;
    session.active = false;
}

}  // namespace

CursesTerminal::CursesTerminal() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        throw std::runtime_error("standard input and output must both be a terminal");
    if (session.active) throw std::runtime_error("the terminal is already in use");
    if (tcgetattr(STDIN_FILENO, &saved_termios) != 0)
        throw system_error("cannot read the terminal's settings");
    session.active = true;
    have_saved_termios = 1;
    terminate_signal = 0;
    resized = 0;
    wake_pending = 0;
    continued = 0;
    try {
        open_wake_handle();
        install_handlers();
        session.screen = newterm(nullptr, stdout, stdin);
        if (session.screen == nullptr) {
            const char* type = std::getenv("TERM");
            throw std::runtime_error(std::string("cannot drive this terminal (TERM=") +
                                     (type != nullptr ? type : "") + ")");
        }
    } catch (...) {
        end_session();
        throw;
    }
    remember_restore_bytes();
    park_row = 0;
    cursor_row = 0;
    // Before anything is drawn or any mode is set, so the modes set below are what a resume
    // restores.
    resume_curses_on_the_main_screen();
    raw();  // Ctrl+C arrives as a key and is handled like SIGINT
    noecho();
    nonl();  // Enter arrives as CR, the program's Enter
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    // Keys are read between waits; curses need not look for typed-ahead input at every refresh.
    typeahead(-1);
    if (auto delay = escape_delay_ms(std::getenv("ESCDELAY"))) set_escdelay(*delay);
    wake_handle_ = session.wake_epoll;
}

CursesTerminal::~CursesTerminal() {
    end_session();
}

void CursesTerminal::follow_terminal() {
    if (continued) {
        continued = 0;
        // curses never saw the stop: its modes, its screen and keypad mode come back as after
        // its own suspension, and every cell is drawn again.
        leave_and_resume_curses();
        keypad(stdscr, TRUE);
        clearok(stdscr, TRUE);
        drawn_.reset();
    }
    if (!resized) return;
    resized = 0;
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    // The terminal may have reflowed or cleared what it showed: repaint every cell.
    clearok(stdscr, TRUE);
    drawn_.reset();
}

void CursesTerminal::present(const Screen& screen) {
    follow_terminal();
    int columns = getmaxx(stdscr);
    int rows = getmaxy(stdscr);
    TerminalView now = view_of(screen.revision(), columns, rows);
    if (!needs_redraw(drawn_, now)) {
        put_off_ = false;
        return;
    }
    auto clock_now = std::chrono::steady_clock::now();
    if (drawn_ && !redraw_whole(drawn_, now) && clock_now - drawn_at_ < draw_period) {
        put_off_ = true;
        return;
    }

    if (window_fits(columns, rows)) {
        // Only the rows that changed reach curses, whose window keeps the others as drawn: a
        // reading line then costs curses one row to compare, not the whole screen.
        if (redraw_whole(drawn_, now)) werase(stdscr);
        std::bitset<Screen::rows> changed = rows_to_draw(screen, drawn_, now);
        std::array<chtype, Screen::columns> line;
        for (int row = 1; row <= Screen::rows; ++row) {
            if (!changed[row - 1]) continue;
            for (int column = 1; column <= Screen::columns; ++column)
                line[column - 1] = static_cast<unsigned char>(shown_char(screen.cell(row, column)));
            mvwaddchnstr(stdscr, row - 1, 0, line.data(), Screen::columns);
        }
        // The model's cursor may stand just past column 80 after a full row.
        wmove(stdscr, screen.cursor_row() - 1,
              std::min(screen.cursor_column(), Screen::columns) - 1);
    } else {
        werase(stdscr);
        mvwaddstr(stdscr, 0, 0, too_small_notice(columns, rows).c_str());
    }
    wrefresh(stdscr);
    note_where_to_park();
    drawn_ = now;
    drawn_at_ = clock_now;
    put_off_ = false;
}

double CursesTerminal::seconds_until_shown() const {
    if (!put_off_) return std::numeric_limits<double>::infinity();
    std::chrono::duration<double> since = std::chrono::steady_clock::now() - drawn_at_;
    // Never 0: a wait of no time at all, again and again, would spin.
    return std::max(draw_period.count() - since.count(), 1e-4);
}

void CursesTerminal::throw_if_terminating() const {
    if (terminate_signal != 0) throw TerminateRequest{terminate_status(terminate_signal)};
}

void CursesTerminal::read_keys(std::string& keys) {
    // Drained first: a signal after this point leaves a byte that wakes the next wait.
    drain_wake_pipe();
    throw_if_terminating();
    follow_terminal();
    // Every call reads until curses has nothing left, so curses holds no key back between calls
    // and need not be asked while nothing has come.
    if (!input_ready()) return;
    for (int code = wgetch(stdscr); code != ERR; code = wgetch(stdscr)) {
        KeyMeaning meaning = decoder_.translate(code);
        switch (meaning.kind) {
            case KeyMeaning::Kind::key:
                keys += meaning.text;
                break;
            case KeyMeaning::Kind::resize:
                clearok(stdscr, TRUE);
                drawn_.reset();
                break;
            case KeyMeaning::Kind::interrupt:
                if (terminate_signal == 0) terminate_signal = SIGINT;
                throw_if_terminating();
                break;
            case KeyMeaning::Kind::none:
                break;
        }
    }
    throw_if_terminating();
}

void CursesTerminal::on_abrupt_end(void (*action)(void*) noexcept, void* context) {
    // The context first: a handler that sees the action also sees its context.
    abrupt_end_context = context;
    abrupt_end_action = action;
}

void CursesTerminal::bell() {
    beep();
}

}  // namespace kestovan
