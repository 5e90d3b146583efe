#!/usr/bin/env bash
# How fast and how cheaply kestovan's live readout reads: against t417sim on a pseudo-terminal
# at 9600 baud, 24-bit words, bipolar, about 1027 Hz (filter code 19) and averaging 1.
#
#   bench/readout.sh [build folder] [seconds]
#
# 1. The reference: bench/reference_reader, which only requests conversions and reads their
#    replies, back to back. Its rate is the most any reader gets from the module.
# 2. kestovan on an 80x25 pseudo-terminal (bench/pty_run, which logs every byte kestovan
#    writes to it), started with Enter in the serial menu, running its live readout.
# 3. The same kestovan waiting at the averaging prompt ("A") and in the standby readout ("B").
#
# Each stretch lasts [seconds] (default 30). t417sim counts the conversions it served (SIGUSR1),
# so rates are counted outside the programs; CPU times come from /proc/PID/stat.
set -euo pipefail
build=${1:-build}
seconds=${2:-30}
kestovan=$(realpath "$build/kestovan")
t417sim=$(realpath "$build/t417sim")
reference_reader=$(realpath "$build/bench/reference_reader")
pty_run=$(realpath "$build/bench/pty_run")
source "$(dirname "$0")/../tests/e2e/lib.sh"

ticks_per_second=$(getconf CLK_TCK)
started=()  # every process this script started, ended on the way out
stop_started() {
    local i
    # Newest first: a reader ends before the module it reads from.
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill "${started[i]}" 2>/dev/null || true
        wait "${started[i]}" 2>/dev/null || true
    done
    started=()
}
trap 'stop_started; e2e_cleanup' EXIT

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
now() { date +%s.%N; }

# t417sim on its own pseudo-terminal; sets sim_pid, sim_out and device.
start_sim() {
    sim_out="$E2E_DIR/sim.$RANDOM.out"
    "$t417sim" >"$sim_out" &
    sim_pid=$!
    started+=("$sim_pid")
    E2E_WAIT=10 e2e_poll e2e_exists "$sim_out"
    device=$(head -n 1 "$sim_out")
}

sim_reports() { [ "$(grep -c '^conversions' "$sim_out")" -gt "$1" ]; }
# The conversions the running t417sim has served so far.
sim_count() {
    local before
    before=$(grep -c '^conversions' "$sim_out" || true)
    kill -USR1 "$sim_pid"
    E2E_WAIT=5 e2e_poll sim_reports "$before"
    grep '^conversions' "$sim_out" | tail -n 1 | cut -d ' ' -f 2
}
sim_serving() { [ "$(sim_count)" -gt 0 ]; }

# One stretch of wall time: conversions served, CPU ticks of a process and bytes of a log.
# Sets d_conversions, d_ticks, d_bytes and d_wall.
measure() {  # pid [log]
    local c0 t0 b0 w0 c1 t1 b1 w1
    c0=$(sim_count) t0=$(cpu_ticks "$1") b0=$(stat -c %s "${2:-/dev/null}") w0=$(now)
    sleep "$seconds"
    c1=$(sim_count) t1=$(cpu_ticks "$1") b1=$(stat -c %s "${2:-/dev/null}") w1=$(now)
    d_conversions=$((c1 - c0)) d_ticks=$((t1 - t0)) d_bytes=$((b1 - b0))
    d_wall=$(echo "$w1 - $w0" | bc)
}

percent_cpu() { echo "scale=4; 100 * $d_ticks / $ticks_per_second / $d_wall" | bc; }
per_second() { echo "scale=2; $d_conversions / $d_wall" | bc; }

echo "$(date -u +%Y-%m-%d), $(nproc) cores, $seconds s per stretch, TERM=xterm-256color"

# 1. The reference reader.
start_sim
"$reference_reader" "$device" $((seconds + 10)) >"$E2E_DIR/reference.out" &
reference_pid=$!
started+=("$reference_pid")
E2E_WAIT=10 e2e_poll sim_serving || { echo "the reference reader did not start" >&2; exit 1; }
sleep 1
measure "$reference_pid"
reference_rate=$(per_second)
printf '%-44s %8.2f readings/s (%d in %.2f s), CPU %.2f %%\n' "reference reader" \
    "$reference_rate" "$d_conversions" "$d_wall" "$(percent_cpu)"
stop_started

# 2. kestovan's live readout. The configuration: channel 3, 9600 baud, 1027 Hz, 24-bit words,
# bipolar, gain 1, averaging exponent 0 (factor 1).
start_sim
work="$E2E_DIR/kestovan"
mkdir -p "$work"
printf '0,128,19,3,0,0\r\n0,0,"COM1:",512,1,0,1,1027,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,0\r\n' \
    >"$work/KESTOVAN.CFG"
log="$E2E_DIR/terminal.log"
mkfifo "$E2E_DIR/keys"
(cd "$work" && exec env TERM=xterm-256color "$pty_run" "$log" 80 25 "$kestovan" --com1 "$device" \
    <"$E2E_DIR/keys" >"$E2E_DIR/pty_run.out") &
started+=("$!")
exec 3>"$E2E_DIR/keys"
press() { printf '%s' "$1" >&3; }
log_shows() { grep -qaF -- "$1" "$log"; }
wait_log() {  # text seconds
    E2E_WAIT=${2:-10} e2e_poll log_shows "$1" || {
        echo "\"$1\" did not appear on kestovan's terminal" >&2
        exit 1
    }
}
E2E_WAIT=10 e2e_poll e2e_exists "$E2E_DIR/pty_run.out"
kestovan_pid=$(cut -d ' ' -f 2 "$E2E_DIR/pty_run.out")
wait_log "Baud Rate"
press $'\r'
wait_log "Chan=" 20
sleep 2  # past the sign-on and the calibration
measure "$kestovan_pid" "$log"
kestovan_rate=$(per_second)
printf '%-44s %8.2f readings/s (%d in %.2f s) = %.4f of the reference\n' "kestovan, live readout" \
    "$kestovan_rate" "$d_conversions" "$d_wall" "$(echo "scale=6; $kestovan_rate / $reference_rate" | bc)"
printf '%-44s %8.2f %% CPU (%.2f s in %.2f s)\n' "kestovan, live readout" "$(percent_cpu)" \
    "$(echo "scale=2; $d_ticks / $ticks_per_second" | bc)" "$d_wall"
printf '%-44s %8.1f bytes per reading line (%d bytes, %d lines)\n' "kestovan, live readout" \
    "$(echo "scale=2; $d_bytes / $d_conversions" | bc)" "$d_bytes" "$d_conversions"

# 3. Waiting for a key: the averaging prompt, then the standby readout. Neither requests a
# conversion, which the count shows.
waiting() {  # label
    local text=$1
    measure "$kestovan_pid" "$log"
    printf '%-44s %8.2f %% CPU (%.2f s in %.2f s), %d conversions, %d bytes written\n' \
        "kestovan, $text" "$(percent_cpu)" "$(echo "scale=2; $d_ticks / $ticks_per_second" | bc)" \
        "$d_wall" "$d_conversions" "$d_bytes"
}
press A
wait_log "decrease averaging"
sleep 1
waiting "averaging prompt"
press $'\r'
sleep 1
press B
wait_log "standBy"
sleep 1
waiting "standby readout"

# Leave as an operator would: standby off, Esc to the serial menu, Esc, no save, exit.
press B
sleep 1
press $'\e'
sleep 2
press $'\e'
sleep 0.5
press N
sleep 0.5
press Y
exec 3>&-
