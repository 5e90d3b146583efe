#!/usr/bin/env bash
# What --record costs the live readout: two kestovans read side by side, each from a t417sim of
# its own on a pseudo-terminal at 9600 baud, 24-bit words, bipolar, about 1027 Hz and averaging
# 1 (the configuration of bench/readout.sh), one plain and one with --record. Both run through
# the same stretches of wall time, so the machine's other load falls on both alike.
#
#   bench/readout_record.sh [build folder] [seconds] [stretches]
#
# Per stretch: readings per second of each (conversions its t417sim served, counted on
# SIGUSR1), their ratio, and each one's CPU from /proc/PID/stat. At the end, the rows of the
# readout file against the conversions served, and the file's size per row.
set -euo pipefail
build=${1:-build}
seconds=${2:-30}
stretches=${3:-3}
source "$(dirname "$0")/lib.sh"

# One kestovan on its own t417sim, in the live readout, its keys written to descriptor FD.
# Sets NAME_sim ("pid output") and NAME_pid.
start_reader() {  # name fd [kestovan options...]
    local name=$1 fd=$2
    shift 2
    start_sim "$name"
    local device_var="${name}_device" log_var="${name}_log"
    start_kestovan "$name" "$fd" "${!device_var}" \
        '0,128,19,3,0,0\r\n0,0,"COM1:",512,1,0,1,1027,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,0\r\n' \
        -- "$@"
    enter_readout "${!log_var}" "$fd"
}

records="$E2E_DIR/records"
echo "$(date -u +%Y-%m-%d), $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg)," \
    "$stretches stretches of $seconds s"
start_reader plain 3
start_reader recording 4 --record "$records"
sleep 2  # past the sign-on and the calibration

for ((s = 1; s <= stretches; s++)); do
    w0=$(now)
    p0=$(sim_count $plain_sim) r0=$(sim_count $recording_sim)
    pt0=$(cpu_ticks "$plain_pid") rt0=$(cpu_ticks "$recording_pid")
    sleep "$seconds"
    p1=$(sim_count $plain_sim) r1=$(sim_count $recording_sim)
    pt1=$(cpu_ticks "$plain_pid") rt1=$(cpu_ticks "$recording_pid")
    wall=$(echo "$(now) - $w0" | bc)
    plain_rate=$(echo "scale=2; ($p1 - $p0) / $wall" | bc)
    recording_rate=$(echo "scale=2; ($r1 - $r0) / $wall" | bc)
    printf 'stretch %d: %.2f s; plain %.2f readings/s, CPU %.2f %%; --record %.2f readings/s, CPU %.2f %%; ratio %.4f\n' \
        "$s" "$wall" "$plain_rate" "$(echo "scale=4; 100 * ($pt1 - $pt0) / $ticks_per_second / $wall" | bc)" \
        "$recording_rate" "$(echo "scale=4; 100 * ($rt1 - $rt0) / $ticks_per_second / $wall" | bc)" \
        "$(echo "scale=6; $recording_rate / $plain_rate" | bc)"
done

# Leave the readouts as an operator would, so the file is closed by Esc.
leave_readout 3 4
sleep 1
served=$(sim_count $recording_sim)
file=$(ls "$records"/readout-*.csv)
rows=$(grep -cv '^#' "$file")
rows=$((rows - 1))
printf 'readout file: %d rows for %d conversions served (Esc cancels the last), %d bytes, %.1f bytes per row\n' \
    "$rows" "$served" "$(stat -c %s "$file")" "$(echo "scale=2; $(stat -c %s "$file") / $rows" | bc)"
