# shellcheck shell=bash
# Helpers for the benchmark scripts, on top of the end-to-end helpers (tests/e2e/lib.sh). Source
# it after setting $build, the build folder; it sets $kestovan, $t417sim and $pty_run to the
# programs built there.
#
#   started+=(PID)            a process to end on the way out (newest first: a reader ends
#                             before the module it reads from)
#   stop_started              ends them now
#   cpu_ticks PID             utime + stime of a process, in clock ticks ($ticks_per_second)
#   cpu_ns PID                its time on a processor, in nanoseconds (/proc/PID/schedstat)
#   now                       wall time in seconds, to the nanosecond
#   start_sim NAME [OPTION...]    t417sim on a pseudo-terminal of its own; sets NAME_sim to
#                             "pid output file" (the output beginning with the device path)
#                             and NAME_device
#   sim_count PID OUTPUT      the conversions a running t417sim has served so far (SIGUSR1)
#   sim_serving PID OUTPUT    it has served at least one
#   start_kestovan NAME FD DEVICE CONFIG [PTY_RUN OPTION...] -- [KESTOVAN OPTION...]
#                             kestovan on an 80x25 pseudo-terminal (bench/pty_run, which logs
#                             every byte written to it) in the folder $E2E_DIR/NAME, with
#                             KESTOVAN.CFG holding CONFIG (backslash escapes as printf %b),
#                             serving DEVICE as COM1:; its keys are written to descriptor FD.
#                             Sets NAME_pid (kestovan's) and NAME_log (the terminal log)
#   wait_log LOG TEXT [S]     until the terminal log holds TEXT; else end the script
#   enter_readout LOG FD      Enter in the serial menu, then until the live readout reads
#   leave_readout FD...       as an operator would: Esc to the serial menu, Esc, no save, exit
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/lib.sh"

kestovan=$(realpath "$build/kestovan")
t417sim=$(realpath "$build/t417sim")
pty_run=$(realpath "$build/bench/pty_run")

ticks_per_second=$(getconf CLK_TCK)
started=()
stop_started() {
    local i
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill "${started[i]}" 2>/dev/null || true
        wait "${started[i]}" 2>/dev/null || true
    done
    started=()
}
trap 'stop_started; e2e_cleanup' EXIT

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
cpu_ns() { cut -d ' ' -f 1 "/proc/$1/schedstat"; }
now() { date +%s.%N; }

start_sim() {
    local name=$1
    shift
    local out="$E2E_DIR/$name.sim.out"
    rm -f "$out"
    "$t417sim" "$@" >"$out" &
    started+=("$!")
    E2E_WAIT=10 e2e_poll e2e_exists "$out"
    printf -v "${name}_sim" '%s %s' "$!" "$out"
    printf -v "${name}_device" '%s' "$(head -n 1 "$out")"
}

reports() { grep -c '^conversions' "$1" || true; }
more_reports() { [ "$(reports "$2")" -gt "$1" ]; }
sim_count() {
    local before
    before=$(reports "$2")
    kill -USR1 "$1"
    E2E_WAIT=5 e2e_poll more_reports "$before" "$2"
    grep '^conversions' "$2" | tail -n 1 | cut -d ' ' -f 2
}
sim_serving() { [ "$(sim_count "$1" "$2")" -gt 0 ]; }

start_kestovan() {
    local name=$1 fd=$2 device=$3 config=$4
    shift 4
    local pty_options=()
    while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
        pty_options+=("$1")
        shift
    done
    [ "$#" -eq 0 ] || shift
    local work="$E2E_DIR/$name"
    mkdir -p "$work"
    printf '%b' "$config" >"$work/KESTOVAN.CFG"
    mkfifo "$work/keys"
    (cd "$work" && exec env TERM=xterm-256color "$pty_run" "${pty_options[@]}" \
        "$work/terminal.log" 80 25 "$kestovan" --com1 "$device" "$@" \
        <"$work/keys" >"$work/pty_run.out") &
    started+=("$!")
    eval "exec $fd>\"$work/keys\""
    E2E_WAIT=10 e2e_poll e2e_exists "$work/pty_run.out"
    printf -v "${name}_pid" '%s' "$(cut -d ' ' -f 2 "$work/pty_run.out")"
    printf -v "${name}_log" '%s' "$work/terminal.log"
}

log_shows() { grep -qaF -- "$2" "$1"; }
wait_log() {
    E2E_WAIT=${3:-10} e2e_poll log_shows "$1" "$2" || {
        echo "\"$2\" did not appear on kestovan's terminal" >&2
        exit 1
    }
}

enter_readout() {
    wait_log "$1" "Baud Rate"
    printf '\r' >&"$2"
    wait_log "$1" "Chan=" 20
}

leave_readout() {
    local fd
    for fd in "$@"; do printf '\e' >&"$fd"; done
    sleep 2
    for fd in "$@"; do printf '\e' >&"$fd"; done
    sleep 0.5
    for fd in "$@"; do printf 'N' >&"$fd"; done
    sleep 0.5
    for fd in "$@"; do printf 'Y' >&"$fd"; done
}
