#!/usr/bin/env bash
# How much CPU kestovan uses while it waits for the module: 20 s of sign-on against a silent
# module, and 20 s of serial check against a module that echoes. Both run the real program in an
# 80x25 tmux pane against t417sim on a pseudo-terminal. Prints the CPU time of each process as a
# fraction of the wall time.
#
#   bench/waiting_cpu.sh [build folder] [seconds]
set -euo pipefail
build=${1:-build}
seconds=${2:-20}
source "$(dirname "$0")/lib.sh"

measure() {  # label pid
    local before after start end
    before=$(cpu_ticks "$2")
    start=$(now)
    sleep "$seconds"
    after=$(cpu_ticks "$2")
    end=$(now)
    awk -v label="$1" -v ticks=$((after - before)) -v hz="$ticks_per_second" \
        -v wall="$(echo "$end - $start" | bc)" \
        'BEGIN { printf "%-34s %6.2f s CPU in %6.2f s wall = %5.2f %%\n", label, ticks / hz, wall, 100 * ticks / hz / wall }'
}

run_case() {  # label, t417sim options...
    local label=$1
    shift
    start_sim module "$@"
    local sim_pid=${module_sim%% *}
    term_start "$kestovan" --com1 "$module_device"
    term_wait_for "press any key to continue"
    term_keys Space
    term_wait_for "SERIAL COMMUNICATION  MENU"
    term_keys 4
    if [ "$label" = "serial check" ]; then term_wait_for "BYTES SENT"; else sleep 0.5; fi
    local pid
    pid=$(pgrep -P "$(term_pid)" kestovan || term_pid)
    measure "kestovan, $label" "$pid" &
    local measuring=$!
    measure "t417sim, $label" "$sim_pid"
    wait "$measuring"
    stop_started
}

echo "$(date -u +%Y-%m-%d), $(nproc) cores, $seconds s each"
run_case "sign-on, silent module" --silent
run_case "serial check"
