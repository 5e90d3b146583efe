# shellcheck shell=bash
# Helpers for end-to-end tests: run a command in a detached tmux pane of exactly 80x25, type at
# it, read the pane, and learn how the command ended. Source this file from a test script.
#
#   term_start CMD [ARG...]   start CMD in a fresh 80x25 pane (ending the previous one), in
#                             the folder $E2E_WORK, empty unless the test puts files there
#   term_keys KEY...          tmux key names: Enter, Escape, Up, C-c, F1, a, ...
#   term_type TEXT            the text as typed, character by character
#   term_screen               the pane's 25 rows (trailing blanks trimmed)
#   term_row ROW              one row of the pane (1-based)
#   term_char ROW COL         the character at a row and column (1-based; " " past the text)
#   term_wait_for TEXT [S]    until TEXT shows anywhere in the pane; else fail
#   term_wait_for_line TEXT [S]   until a whole row reads TEXT; else fail
#   term_wait_gone TEXT [S]   until TEXT no longer shows; else fail
#   term_pid                  the command's process id
#   term_status [S]           waits for the command to end and prints its exit status
#   term_resize COLS ROWS     resizes the window
#   term_format FORMAT        a tmux format about the pane, e.g. '#{alternate_on}'
#   term_stty_before / term_stty_after   the pane's terminal modes (stty -g) just before the
#                             command started and just after it ended
#   term_fail MESSAGE         report, print the pane and end the test with status 1
#   term_expect_row ROW TEXT  the row reads TEXT exactly; else fail
#   term_enter_readout TEXT [S]   in the serial menu, Enter starts the live readout; waits
#                             until TEXT shows
#   term_leave_program        from the serial menu: Esc, no save, exit; the exit status must be 0
#
#   sim_start T417SIM [OPTION...]   a fresh t417sim (ending the previous one) on a pseudo-terminal;
#                             sets $sim_pid and $device, the terminal it serves. Its output is
#                             $E2E_DIR/sim.out; it is ended with the script
#   sim_stop                  ends t417sim
#   sim_served                the conversions t417sim has served so far (asked with SIGUSR1)
#   sim_sent_count            with sim_start T417SIM --trace-sent "$E2E_DIR/sent": the bytes the
#                             module has sent so far
#   sim_left_reset N          it has sent more than N bytes, and the last was the answer to a
#                             master reset (3): the module is back at 300 baud, awaiting a probe
#
#   headless_run CMD [ARG...] CMD as a script runs it, with no terminal anywhere: standard input
#                             /dev/null, TERM unset, standard output to $E2E_DIR/out and standard
#                             error to $E2E_DIR/err; sets $status to its exit status
#   e2e_fail MESSAGE          report and end the test with status 1, for tests without a pane
#
# Waits poll every 0.1 s for at most S seconds (default $E2E_TIMEOUT, 10). Each script gets its
# own tmux server, so tests running side by side never meet; it is killed, and its socket and
# temporary files removed, when the script ends.

set -euo pipefail

E2E_TIMEOUT=${E2E_TIMEOUT:-10}
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kestovan-e2e.XXXXXX")
E2E_WORK="$E2E_DIR/work"
E2E_SOCKET="kestovan-e2e-$$-$RANDOM"
E2E_SESSION=
E2E_RUNS=0
sim_pid=
mkdir -p "$E2E_WORK"

e2e_cleanup() {
    sim_stop
    local socket
    socket=$(tmux -L "$E2E_SOCKET" display-message -p '#{socket_path}' 2>/dev/null) || socket=
    tmux -L "$E2E_SOCKET" kill-server >/dev/null 2>&1 || true
    # tmux leaves its socket file behind.
    if [ -n "$socket" ]; then rm -f "$socket"; fi
    rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

# No status line, so the pane is the whole 80x25 window; no user configuration. The server
# stays up between sessions: a new session sent to a server that is just exiting would fail.
cat >"$E2E_DIR/tmux.conf" <<'EOF'
set -s exit-empty off
set -g status off
set -g default-terminal tmux-256color
EOF

# Runs the command under test in the pane: notes its pid and the terminal's modes, waits for it,
# notes the modes and the exit status, then leaves an interactive shell in the pane. Files are
# written whole (temporary name, then mv) so a reader never sees half of one.
cat >"$E2E_DIR/run.sh" <<'EOF'
state=$1
shift
ulimit -c 0  # the crash cases leave no core files
stty -g >"$state/stty_before"
echo "e2e: the command starts"
sh -c 'echo $$ >"$0/pid.tmp" && mv "$0/pid.tmp" "$0/pid" && exec "$@"' "$state" "$@"
status=$?
stty -g >"$state/stty_after"
echo "$status" >"$state/status.tmp" && mv "$state/status.tmp" "$state/status"
PS1='e2e$ ' exec sh -i
EOF

term_tmux() {
    env -u TMUX tmux -L "$E2E_SOCKET" -f "$E2E_DIR/tmux.conf" "$@"
}

term_start() {
    if [ -n "$E2E_SESSION" ]; then term_tmux kill-session -t "$E2E_SESSION"; fi
    E2E_RUNS=$((E2E_RUNS + 1))
    E2E_SESSION=e2e$E2E_RUNS
    E2E_STATE="$E2E_DIR/run$E2E_RUNS"
    mkdir -p "$E2E_STATE"
    term_tmux new-session -d -s "$E2E_SESSION" -x 80 -y 25 -c "$E2E_WORK" \
        sh "$E2E_DIR/run.sh" "$E2E_STATE" "$@"
    local size
    size=$(term_format '#{pane_width}x#{pane_height}')
    [ "$size" = 80x25 ] || term_fail "the pane is $size, not 80x25"
}

term_keys() {
    term_tmux send-keys -t "$E2E_SESSION" "$@"
}

term_type() {
    term_tmux send-keys -t "$E2E_SESSION" -l -- "$1"
}

term_screen() {
    term_tmux capture-pane -p -t "$E2E_SESSION"
}

term_row() {
    term_screen | sed -n "$1p"
}

term_char() {
    local line
    line=$(term_row "$1")
    line="$line$(printf '%*s' 300 '')"
    printf '%s\n' "${line:$(($2 - 1)):1}"
}

term_format() {
    term_tmux display-message -p -t "$E2E_SESSION" "$1"
}

term_resize() {
    term_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"
}

term_fail() {
    echo "FAIL: $*" >&2
    echo "---- pane ----" >&2
    term_screen >&2 || true
    echo "--------------" >&2
    exit 1
}

# Polls `$1 args...` every 0.1 s until it succeeds or $E2E_WAIT seconds pass.
e2e_poll() {
    local tries=$((E2E_WAIT * 10))
    while ! "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# The pane is read whole before grep looks at it, so an early match never cuts a pipe.
e2e_shows() {
    local screen
    screen=$(term_screen) && grep -qF -- "$1" <<<"$screen"
}
e2e_shows_line() {
    local screen
    screen=$(term_screen) && grep -qxF -- "$1" <<<"$screen"
}
e2e_hides() {
    local screen
    screen=$(term_screen) && ! grep -qF -- "$1" <<<"$screen"
}
e2e_exists() { [ -s "$1" ]; }

term_wait_for() {
    E2E_WAIT=${2:-$E2E_TIMEOUT} e2e_poll e2e_shows "$1" ||
        term_fail "\"$1\" did not appear within ${2:-$E2E_TIMEOUT} s"
}

term_wait_for_line() {
    E2E_WAIT=${2:-$E2E_TIMEOUT} e2e_poll e2e_shows_line "$1" ||
        term_fail "no row reads \"$1\" within ${2:-$E2E_TIMEOUT} s"
}

term_wait_gone() {
    E2E_WAIT=${2:-$E2E_TIMEOUT} e2e_poll e2e_hides "$1" ||
        term_fail "\"$1\" is still shown after ${2:-$E2E_TIMEOUT} s"
}

term_pid() {
    E2E_WAIT=$E2E_TIMEOUT e2e_poll e2e_exists "$E2E_STATE/pid" ||
        term_fail "the command did not start"
    cat "$E2E_STATE/pid"
}

term_status() {
    E2E_WAIT=${1:-$E2E_TIMEOUT} e2e_poll e2e_exists "$E2E_STATE/status" ||
        term_fail "the command did not end within ${1:-$E2E_TIMEOUT} s"
    cat "$E2E_STATE/status"
}

term_stty_before() { cat "$E2E_STATE/stty_before"; }
term_stty_after() { cat "$E2E_STATE/stty_after"; }

term_expect_row() {
    local got
    got=$(term_row "$1")
    [ "$got" = "$2" ] || term_fail "row $1 reads \"$got\", expected \"$2\""
}

term_enter_readout() {
    term_wait_for "SERIAL COMMUNICATION  MENU"
    term_keys Enter
    term_wait_for "$1" "${2:-$E2E_TIMEOUT}"
}

term_leave_program() {
    term_keys Escape
    term_wait_for "SAVE CONFIGURATION DATA ? (Y/N)"
    term_keys n
    term_wait_for "EXIT PROGRAM ? (Y/N)"
    term_keys y
    local status
    status=$(term_status)
    [ "$status" = 0 ] || term_fail "exit status $status, expected 0"
}

sim_start() {
    local t417sim=$1
    shift
    sim_stop
    rm -f "$E2E_DIR/sim.out"
    "$t417sim" "$@" >"$E2E_DIR/sim.out" &
    sim_pid=$!
    E2E_WAIT=$E2E_TIMEOUT e2e_poll e2e_exists "$E2E_DIR/sim.out" || term_fail "t417sim printed no device"
    device=$(head -n 1 "$E2E_DIR/sim.out")
}

sim_stop() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    sim_pid=
}

# t417sim prints a line "conversions N" on each SIGUSR1.
sim_reports() { grep -c '^conversions' "$E2E_DIR/sim.out" || true; }
sim_more_reports() { [ "$(sim_reports)" -gt "$1" ]; }
sim_served() {
    local before
    before=$(sim_reports)
    kill -USR1 "$sim_pid"
    E2E_WAIT=5 e2e_poll sim_more_reports "$before" || term_fail "t417sim did not report its count"
    grep '^conversions' "$E2E_DIR/sim.out" | tail -n 1 | cut -d ' ' -f 2
}

sim_sent_count() { wc -l <"$E2E_DIR/sent"; }
sim_left_reset() {
    [ "$(sim_sent_count)" -gt "$1" ] && [ "$(tail -n 1 "$E2E_DIR/sent" | cut -d ' ' -f 2)" = 3 ]
}

headless_run() {
    status=0
    env -u TERM "$@" </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err" || status=$?
}

e2e_fail() {
    echo "FAIL: $*" >&2
    exit 1
}
