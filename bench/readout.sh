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
# so rates are counted outside the programs; CPU times come from /proc/PID/stat, and the CPU
# per reading of each reader from /proc/PID/schedstat (its time on a processor, to the
# nanosecond), over the conversions its module served.
set -euo pipefail
build=${1:-build}
seconds=${2:-30}
source "$(dirname "$0")/lib.sh"
reference_reader=$(realpath "$build/bench/reference_reader")

# One stretch of wall time: the conversions kestovan's module served, kestovan's CPU (ticks, and
# nanoseconds on a processor) and the bytes of its terminal log, and, when the reference runs,
# the same of the reference. Sets d_conversions, d_ticks, d_ns, d_bytes, d_wall, and
# r_conversions, r_ticks, r_ns.
measure() {  # [reference]
    local c0 t0 n0 b0 w0 c1 t1 n1 b1 w1 rc0=0 rt0=0 rn0=0 rc1=0 rt1=0 rn1=0
    w0=$(now)
    if [ -n "${1:-}" ]; then
        rc0=$(sim_count $reference_sim) rt0=$(cpu_ticks "$reference_pid")
        rn0=$(cpu_ns "$reference_pid")
    fi
    c0=$(sim_count $kestovan_sim) t0=$(cpu_ticks "$kestovan_pid") n0=$(cpu_ns "$kestovan_pid")
    b0=$(stat -c %s "$log")
    sleep "$seconds"
    w1=$(now)
    if [ -n "${1:-}" ]; then
        rc1=$(sim_count $reference_sim) rt1=$(cpu_ticks "$reference_pid")
        rn1=$(cpu_ns "$reference_pid")
    fi
    c1=$(sim_count $kestovan_sim) t1=$(cpu_ticks "$kestovan_pid") n1=$(cpu_ns "$kestovan_pid")
    b1=$(stat -c %s "$log")
    d_conversions=$((c1 - c0)) d_ticks=$((t1 - t0)) d_ns=$((n1 - n0)) d_bytes=$((b1 - b0))
    r_conversions=$((rc1 - rc0)) r_ticks=$((rt1 - rt0)) r_ns=$((rn1 - rn0))
    d_wall=$(echo "$w1 - $w0" | bc)
}

cpu_percent() { echo "scale=4; 100 * $1 / $ticks_per_second / $d_wall" | bc; }
cpu_seconds() { echo "scale=2; $1 / $ticks_per_second" | bc; }
rate() { echo "scale=2; $1 / $d_wall" | bc; }
us_per_reading() { echo "scale=2; $1 / 1000 / $2" | bc; }  # nanoseconds readings

echo "$(date -u +%Y-%m-%d), $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg)," \
    "$seconds s per stretch, TERM=xterm-256color"

# 1. The reference reader, on a module of its own. It reads all through the kestovan stretch,
# so the machine's other load falls on both alike.
start_sim reference
"$reference_reader" "$reference_device" 100000 >/dev/null &
reference_pid=$!
started+=("$reference_pid")
E2E_WAIT=10 e2e_poll sim_serving $reference_sim || {
    echo "the reference reader did not start" >&2
    exit 1
}

# 2. kestovan's live readout. The configuration: channel 3, 9600 baud, 1027 Hz, 24-bit words,
# bipolar, gain 1, averaging exponent 0 (factor 1).
start_sim kestovan
start_kestovan kestovan 3 "$kestovan_device" \
    '0,128,19,3,0,0\r\n0,0,"COM1:",512,1,0,1,1027,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,0\r\n'
log=$kestovan_log
press() { printf '%s' "$1" >&3; }
enter_readout "$log" 3
sleep 2  # past the sign-on and the calibration
measure reference
kestovan_rate=$(rate "$d_conversions")
reference_rate=$(rate "$r_conversions")
reference_us=$(us_per_reading "$r_ns" "$r_conversions")
kestovan_us=$(us_per_reading "$d_ns" "$d_conversions")
printf '%-36s %8.2f readings/s (%d in %.2f s), CPU %.2f %% (%.2f s), %.1f us per reading\n' \
    "reference reader" "$reference_rate" "$r_conversions" "$d_wall" \
    "$(cpu_percent "$r_ticks")" "$(cpu_seconds "$r_ticks")" "$reference_us"
printf '%-36s %8.2f readings/s (%d in %.2f s), CPU %.2f %% (%.2f s), %.1f us per reading\n' \
    "kestovan, live readout" "$kestovan_rate" "$d_conversions" "$d_wall" \
    "$(cpu_percent "$d_ticks")" "$(cpu_seconds "$d_ticks")" "$kestovan_us"
printf '%-36s %8.4f of the reference reader'"'"'s rate\n' "kestovan, live readout" \
    "$(echo "scale=6; $kestovan_rate / $reference_rate" | bc)"
printf '%-36s %8.2f times the reference reader'"'"'s CPU per reading\n' \
    "kestovan, live readout" "$(echo "scale=4; $kestovan_us / $reference_us" | bc)"
printf '%-36s %8.1f bytes per reading line (%d bytes, %d lines)\n' "kestovan, live readout" \
    "$(echo "scale=2; $d_bytes / $d_conversions" | bc)" "$d_bytes" "$d_conversions"
kill "$reference_pid"

# 3. Waiting for a key: the averaging prompt, then the standby readout. Neither requests a
# conversion, which the count shows.
waiting() {  # label
    measure
    printf '%-36s %8.2f %% CPU (%.2f s in %.2f s), %d conversions, %d bytes written\n' \
        "kestovan, $1" "$(cpu_percent "$d_ticks")" "$(cpu_seconds "$d_ticks")" "$d_wall" \
        "$d_conversions" "$d_bytes"
}
press A
wait_log "$log" "decrease averaging"
sleep 1
waiting "averaging prompt"
press $'\r'
sleep 1
press B
wait_log "$log" "standBy"
sleep 1
waiting "standby readout"

# Leave as an operator would: standby off, Esc to the serial menu, Esc, no save, exit.
press B
sleep 1
leave_readout 3
exec 3>&-
