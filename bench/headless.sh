#!/usr/bin/env bash
# What the commands without a screen cost: `kestovan read` against the reference reader, side by
# side, and a streamed `kestovan scan`, each against a t417sim of its own on a pseudo-terminal.
#
#   bench/headless.sh [build folder] [read seconds] [scan seconds]
#
# 1. `kestovan read -o /dev/null --port DEV` and bench/reference_reader, at the same time, each on
#    its own t417sim: 9600 baud, 24-bit words, bipolar, channel 3, gain 1, about 1027 Hz
#    (filter code 19) and averaging 1, from the KESTOVAN.CFG of bench/readout.sh. Over [read
#    seconds] (default 30): readings per second (the conversions each t417sim served, counted
#    on SIGUSR1), CPU per reading (time on a processor from /proc/PID/schedstat, to the
#    nanosecond, over the readings), and the ratios of the two readers.
# 2. `kestovan scan -o /dev/null`: a Normal scan of one control code on each of the six channels
#    at the shortest interval these settings allow, for [scan seconds] (default 60): CPU over
#    wall time (utime + stime from /proc/PID/stat, and schedstat), and the scans written.
#
# Neither kestovan has a terminal: standard input is /dev/null and standard error a file.
set -euo pipefail
build=${1:-build}
read_seconds=${2:-30}
scan_seconds=${3:-60}
source "$(dirname "$0")/lib.sh"
reference_reader=$(realpath "$build/bench/reference_reader")

work="$E2E_DIR/headless"
mkdir -p "$work"
printf '0,128,19,3,0,0\r\n0,0,"COM1:",512,1,0,1,1027,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,0\r\n' \
    >"$work/KESTOVAN.CFG"

# kestovan COMMAND on DEVICE with the configuration above, in the background; sets
# headless_pid. Its standard error goes to $work/COMMAND.err.
start_headless() {  # command device option...
    local command=$1 device=$2
    shift 2
    (cd "$work" && exec env -u TERM "$kestovan" "$command" --port "$device" --quiet "$@" \
        </dev/null 2>"$work/$command.err") &
    headless_pid=$!
    started+=("$headless_pid")
}
# Ends the script when kestovan COMMAND is no longer running, with what it said.
must_run() {  # pid command
    kill -0 "$1" 2>/dev/null && return 0
    echo "kestovan $2 ended early:" >&2
    cat "$work/$2.err" >&2
    exit 1
}
us_per_reading() { echo "scale=2; $1 / 1000 / $2" | bc; }  # nanoseconds readings
seconds_of_ns() { echo "scale=3; $1 / 1000000000" | bc; }

echo "$(date -u +%Y-%m-%d), $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg)," \
    "read ${read_seconds} s, scan ${scan_seconds} s, no terminal"

# 1. Both readers at once, so the machine's other load falls on both alike.
start_sim reference
"$reference_reader" "$reference_device" 100000 >/dev/null &
reference_pid=$!
started+=("$reference_pid")
start_sim reading
start_headless read "$reading_device" -o /dev/null
reading_pid=$headless_pid
E2E_WAIT=20 e2e_poll sim_serving $reference_sim || {
    echo "the reference reader did not start" >&2
    exit 1
}
E2E_WAIT=20 e2e_poll sim_serving $reading_sim || must_run "$reading_pid" read
sleep 2  # past kestovan's calibration

w0=$(now)
rc0=$(sim_count $reference_sim) rn0=$(cpu_ns "$reference_pid")
kc0=$(sim_count $reading_sim) kn0=$(cpu_ns "$reading_pid") kt0=$(cpu_ticks "$reading_pid")
sleep "$read_seconds"
rc1=$(sim_count $reference_sim) rn1=$(cpu_ns "$reference_pid")
kc1=$(sim_count $reading_sim) kn1=$(cpu_ns "$reading_pid") kt1=$(cpu_ticks "$reading_pid")
w1=$(now)
must_run "$reading_pid" read
wall=$(echo "$w1 - $w0" | bc)
r_readings=$((rc1 - rc0)) k_readings=$((kc1 - kc0))
r_rate=$(echo "scale=4; $r_readings / $wall" | bc)
k_rate=$(echo "scale=4; $k_readings / $wall" | bc)
r_us=$(us_per_reading $((rn1 - rn0)) "$r_readings")
k_us=$(us_per_reading $((kn1 - kn0)) "$k_readings")
printf '%-32s %8.2f readings/s (%d in %.2f s), %6.1f us CPU per reading (%.3f s)\n' \
    "reference reader" "$r_rate" "$r_readings" "$wall" "$r_us" "$(seconds_of_ns $((rn1 - rn0)))"
printf '%-32s %8.2f readings/s (%d in %.2f s), %6.1f us CPU per reading (%.3f s; %.2f %%)\n' \
    "kestovan read -o /dev/null" "$k_rate" "$k_readings" "$wall" "$k_us" \
    "$(seconds_of_ns $((kn1 - kn0)))" \
    "$(echo "scale=4; 100 * ($kt1 - $kt0) / $ticks_per_second / $wall" | bc)"
printf '%-32s %8.4f of the reference rate (goal >= 0.995)\n' "kestovan read" \
    "$(echo "scale=6; $k_rate / $r_rate" | bc)"
printf '%-32s %8.4f times the reference CPU per reading (goal <= 1.4)\n' "kestovan read" \
    "$(echo "scale=6; $k_us / $r_us" | bc)"
stop_started

# 2. The streamed scan. The shortest interval is the low limit kestovan names when refused one.
codes=(--type normal)
for channel in 0 1 2 3 4 5; do codes+=(--codes "$channel=0-0"); done
limits=$(cd "$work" && "$kestovan" scan --port /dev/null "${codes[@]}" --interval 0.0001 2>&1 |
    sed -nE 's/.*out of limits: ([0-9.]+) to .*/\1/p') || true
[ -n "$limits" ] || {
    echo "kestovan named no interval limits" >&2
    exit 1
}
start_sim scanning
start_headless scan "$scanning_device" "${codes[@]}" --interval "$limits" -o "$work/scan.csv"
scan_pid=$headless_pid
scan_rows() {
    if [ -e "$work/scan.csv" ]; then grep -vc '^#' "$work/scan.csv" || true; else echo 0; fi
}
started_scanning() { [ "$(scan_rows)" -gt 1 ]; }
E2E_WAIT=30 e2e_poll started_scanning || must_run "$scan_pid" scan
sleep 2  # the stream under way
w0=$(now) t0=$(cpu_ticks "$scan_pid") n0=$(cpu_ns "$scan_pid") rows0=$(scan_rows)
sleep "$scan_seconds"
w1=$(now) t1=$(cpu_ticks "$scan_pid") n1=$(cpu_ns "$scan_pid") rows1=$(scan_rows)
must_run "$scan_pid" scan
wall=$(echo "$w1 - $w0" | bc)
printf '%-32s %8.3f %% CPU (%.2f s in %.2f s; schedstat %.3f s = %.3f %%), goal < 0.5 %%\n' \
    "kestovan scan, interval $limits s" \
    "$(echo "scale=6; 100 * ($t1 - $t0) / $ticks_per_second / $wall" | bc)" \
    "$(echo "scale=4; ($t1 - $t0) / $ticks_per_second" | bc)" "$wall" \
    "$(seconds_of_ns $((n1 - n0)))" "$(echo "scale=6; 100 * ($n1 - $n0) / 1000000000 / $wall" | bc)"
# Rows reach the file at least once a second, so the count lags by a second's scans at most.
printf '%-32s %8d scans written (%d readings) in %.2f s\n' "kestovan scan" \
    $(((rows1 - rows0) / 6)) $((rows1 - rows0)) "$wall"
stop_started
# --quiet: anything on standard error is a warning or an error.
[ ! -s "$work/scan.err" ] || cat "$work/scan.err" >&2
