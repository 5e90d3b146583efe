#!/usr/bin/env bash
# A long run of kestovan against t417sim at 9600 baud: first the live readout, then scans back
# to back, each started with Enter on the scan screen, stopped with a key after a few scans,
# paged through to its end checks and started again, the scan type stepping with key 7 each
# time (Normal, Self-Calibration, Single Channel). Measures what a long run would show:
#
# - resident memory (VmRSS) after the first minute, at the end of the readout and at the end;
# - CPU (utime + stime of kestovan) over each half, as a fraction of its wall time;
# - readings and scans done, and whether an error report or an abnormal scan end ever showed.
#
#   bench/soak.sh [build folder] [readout seconds] [scan seconds] [sample rate]
#
# Defaults: 600 s of readout, 600 s of scans, 100 Hz. The program runs in an 80x25 tmux pane
# (tests/e2e/lib.sh); the keys are typed there and the screen is read back from it. Ends with
# status 1 when a goal is missed: memory grew by 1 MiB or more after the first minute, an
# error report showed, a half used 2 % CPU or more, or the program did not end with status 0.
set -euo pipefail
build=${1:-build}
readout_seconds=${2:-600}
scan_seconds=${3:-600}
sample_rate=${4:-100}
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
elapsed_since() { echo "$(now) - $1" | bc; }
percent() { printf "%.3f" "$(echo "scale=5; 100 * $1 / $ticks_per_second / $2" | bc)"; }

sim_start "$t417sim"

# Channel 3, 9600 baud, 24-bit words, bipolar, gain 1, averaging 1 at the given sample rate;
# six channels of one control code each, a scan every second (4883 ticks), a Normal scan first.
printf '0,128,195,3,0,0\r\n0,0,"COM1:",512,1,0,1,%s,128\r\n0,0,0,0,0,0\r\n0\r\n18,19,0,1.0000384,1,0\r\n' \
    "$sample_rate" >"$E2E_WORK/KESTOVAN.CFG"

# An error report, or a scan whose data ended abnormally, ends the run at once.
watch_for_trouble() {
    local screen text
    screen=$(term_screen)
    for text in "Press Q to restart" "Last scan was incomplete" "No end scan token" \
        "Buffer full" "Scan interval out of limits" "Input buffer too small"; do
        if grep -qF -- "$text" <<<"$screen"; then term_fail "\"$text\" showed"; fi
    done
}

echo "$(date -u +%Y-%m-%d), $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg)," \
    "$readout_seconds s of readout at $sample_rate Hz, $scan_seconds s of scans"

term_start "$kestovan" --com1 "$device"
pid=$(term_pid)
term_enter_readout "Chan= 3" 30

# 1. The live readout.
readout_start=$(now)
readout_ticks0=$(cpu_ticks "$pid")
readout_conversions0=$(sim_served)
rss_first_minute=
while :; do
    sleep 5
    watch_for_trouble
    t=$(elapsed_since "$readout_start")
    if [ -z "$rss_first_minute" ] && [ "$(echo "$t >= 60" | bc)" = 1 ]; then
        rss_first_minute=$(rss_kib "$pid")
    fi
    [ "$(echo "$t >= $readout_seconds" | bc)" = 1 ] && break
done
readout_wall=$(elapsed_since "$readout_start")
readout_ticks=$(($(cpu_ticks "$pid") - readout_ticks0))
readout_conversions=$(($(sim_served) - readout_conversions0))
rss_after_readout=$(rss_kib "$pid")
if [ -z "$rss_first_minute" ]; then rss_first_minute=$rss_after_readout; fi
term_wait_for "Chan= 3"

# 2. Scans back to back, from the scan screen.
term_keys N
term_wait_for "SCANNING  CONFIGURATION"
scan_start=$(now)
scan_ticks0=$(cpu_ticks "$pid")
scans=0
pages=0
declare -A runs_of_type=()
footer_shown() { term_row 25 | grep -q '^SCAN .* of .*Press any key to continue, ESC to quit'; }
while :; do
    type=$(term_row 21 | sed 's/^ *7) Scan type: //')
    runs_of_type[$type]=$((${runs_of_type[$type]:-0} + 1))
    term_keys Enter
    term_wait_for "Press any key to end scan" 30
    sleep 4
    watch_for_trouble
    term_keys Space
    term_wait_for "Scanning will stop" 10
    # Page through every scan to the end checks, which return to the scan screen.
    last_footer=
    while :; do
        if e2e_shows "SCANNING  CONFIGURATION"; then break; fi
        watch_for_trouble
        if footer_shown; then
            footer=$(term_row 25)
            if [ "$footer" != "$last_footer" ]; then
                last_footer=$footer
                pages=$((pages + 1))
                term_keys Space
            fi
        fi
        sleep 0.1
    done
    scans=$((scans + 1))
    [ "$(echo "$(elapsed_since "$scan_start") >= $scan_seconds" | bc)" = 1 ] && break
    term_keys 7
    term_wait_for "SCANNING  CONFIGURATION"
done
scan_wall=$(elapsed_since "$scan_start")
scan_ticks=$(($(cpu_ticks "$pid") - scan_ticks0))
rss_end=$(rss_kib "$pid")

# Leave as an operator would: back to the readout, Esc to the serial menu, no save, exit.
term_keys Escape
term_wait_for "Chan= 3" 30
term_keys Escape
term_wait_for "SERIAL COMMUNICATION  MENU" 30
term_leave_program

readout_cpu=$(percent "$readout_ticks" "$readout_wall")
scan_cpu=$(percent "$scan_ticks" "$scan_wall")
growth=$((rss_end - rss_first_minute))
printf 'live readout: %d readings in %.1f s (%.1f/s), CPU %.2f s = %s %%\n' \
    "$readout_conversions" "$readout_wall" "$(echo "$readout_conversions / $readout_wall" | bc -l)" \
    "$(echo "scale=2; $readout_ticks / $ticks_per_second" | bc)" "$readout_cpu"
types=
for type in "${!runs_of_type[@]}"; do types="$types${types:+, }${runs_of_type[$type]} $type"; done
printf 'scans: %d runs (%s; %d pages) in %.1f s, CPU %.2f s = %s %%\n' \
    "$scans" "$types" "$pages" "$scan_wall" \
    "$(echo "scale=2; $scan_ticks / $ticks_per_second" | bc)" "$scan_cpu"
printf 'resident memory: %d KiB after the first minute, %d KiB after the readout, %d KiB at the end (%+d KiB)\n' \
    "$rss_first_minute" "$rss_after_readout" "$rss_end" "$growth"
echo "no error report and no abnormal scan end showed; exit status 0"

ok=1
[ "$growth" -lt 1024 ] || { echo "MISSED: memory grew by $growth KiB" >&2; ok=0; }
[ "$(echo "$readout_cpu < 2" | bc)" = 1 ] || { echo "MISSED: readout CPU $readout_cpu %" >&2; ok=0; }
[ "$(echo "$scan_cpu < 2" | bc)" = 1 ] || { echo "MISSED: scan CPU $scan_cpu %" >&2; ok=0; }
[ "$ok" = 1 ] && echo "soak: all goals met"
[ "$ok" = 1 ]
