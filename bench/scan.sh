#!/usr/bin/env bash
# What kestovan costs while a scan runs, and how closely its progress screen follows the data:
# a Normal scan against t417sim on a pseudo-terminal at 9600 baud.
#
#   bench/scan.sh [build folder] [seconds]
#
# The scan: six channels with control codes 0 to 3 each (24 readings of 3 bytes and the two
# framing bytes, 74 bytes a scan), one scan a second, 1027 Hz, averaging 1, a receive buffer of
# 32767 bytes (room for about 440 scans). The module sends a reading every 33 ms for 0.8 s of
# every second.
#
# 1. CPU: utime + stime of kestovan (/proc/PID/stat), and its time on a processor to the
#    nanosecond (/proc/PID/schedstat), over [seconds] (default 60) of the running scan.
# 2. Latency: t417sim stamps every byte as it writes it to the line (--trace-sent), and
#    bench/pty_run keeps a model of kestovan's screen and stamps every change of a row
#    (--rows), both with CLOCK_MONOTONIC. "Scans completed" times the bytes of a scan gives the
#    bytes the screen shows (exact while a scan has fewer than 100 bytes), so each byte of the
#    stream gets the time from its arrival to the first screen that counts it. The last byte of
#    each scan is its end marker: the time from it to the screen showing the scan complete.
set -euo pipefail
build=${1:-build}
seconds=${2:-60}
source "$(dirname "$0")/lib.sh"

bytes_per_scan=74
clock_tick_ms=54.945  # 1/18.2 s

echo "$(date -u +%Y-%m-%d), $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg)," \
    "$seconds s of scan, TERM=xterm-256color"

sent="$E2E_DIR/sent.trace"
start_sim module --trace-sent "$sent"
rows="$E2E_DIR/rows"
start_kestovan kestovan 3 "$module_device" \
    '0,128,19,3,0,0\r\n0,0,"COM1:",32767,1,0,1,1027,128\r\n3,3,3,3,3,3\r\n0\r\n0,0,0,1,1,0\r\n' \
    --rows "$rows"
log=$kestovan_log
press() { printf '%s' "$1" >&3; }
# Waits until a row of the screen has read TEXT since the screen's Nth change.
shown_since() { tail -n "+$1" "$rows" | grep -qF -- "$2"; }
wait_row() {  # text seconds
    local from
    from=$(wc -l <"$rows")
    E2E_WAIT=${2:-10} e2e_poll shown_since "$((from > 0 ? from : 1))" "$1" || {
        echo "\"$1\" did not appear on kestovan's screen" >&2
        tail -n 30 "$rows" >&2
        exit 1
    }
}
E2E_WAIT=10 e2e_poll e2e_exists "$rows"
E2E_WAIT=10 e2e_poll shown_since 1 "Baud Rate"
press $'\r'
wait_row "Chan=" 20
press N
wait_row "SCANNING  CONFIGURATION"
press $'\r'
wait_row "Scans completed" 60
sleep 2  # the first scan under way

# One stretch of the running scan. The stamps of its ends come from the rows file itself: the
# last row change before it and the first after it, so they are on the same clock as the rest.
row_count0=$(wc -l <"$rows")
t0=$(cpu_ticks "$kestovan_pid") n0=$(cpu_ns "$kestovan_pid") b0=$(stat -c %s "$log")
w0=$(now)
sleep "$seconds"
w1=$(now)
t1=$(cpu_ticks "$kestovan_pid") n1=$(cpu_ns "$kestovan_pid") b1=$(stat -c %s "$log")
row_count1=$(wc -l <"$rows")
wall=$(echo "$w1 - $w0" | bc)
printf '%-44s %6.3f %% (%.2f s in %.2f s; schedstat %.3f s = %.3f %%)\n' \
    "kestovan CPU / wall time, running scan" \
    "$(echo "scale=6; 100 * ($t1 - $t0) / $ticks_per_second / $wall" | bc)" \
    "$(echo "scale=4; ($t1 - $t0) / $ticks_per_second" | bc)" "$wall" \
    "$(echo "scale=6; ($n1 - $n0) / 1000000000" | bc)" \
    "$(echo "scale=6; 100 * ($n1 - $n0) / 1000000000 / $wall" | bc)"
printf '%-44s %6.1f bytes/s\n' "kestovan terminal output, running scan" \
    "$(echo "scale=2; ($b1 - $b0) / $wall" | bc)"

# Stop the scan, leave the pages with Esc, then the scan screen, the readout and the program.
press ' '
wait_row "Press any key to continue, ESC to quit" 30
press $'\e'
wait_row "SCANNING  CONFIGURATION"
press $'\e'
wait_row "SPACE=MAX-MIN" 20
press $'\e'
wait_row "SERIAL COMMUNICATION  MENU" 10
press $'\e'
wait_row "SAVE CONFIGURATION DATA"
press N
wait_row "EXIT PROGRAM"
press Y
exec 3>&-

# The latency, over the bytes sent inside the stretch. The stream begins after the start
# acknowledgement 137: its first scan is 240, 72 data bytes and 15, and the second begins
# with 240.
window_start=$(sed -n "$((row_count0 > 0 ? row_count0 : 1))p" "$rows" | cut -d ' ' -f 1)
window_end=$(sed -n "${row_count1}p" "$rows" | cut -d ' ' -f 1)
grep -F 'Scans completed' "$rows" | awk '$NF ~ /^[0-9]+\.[0-9][0-9]$/ { print $1, $NF }' \
    >"$E2E_DIR/shown"
# One line per byte: its latency in ms, and "end" for the last byte of a scan.
awk -v bps="$bytes_per_scan" -v from="$window_start" -v to="$window_end" '
    NR == FNR { t[NR] = $1; v[NR] = $2; sent = NR; next }
    { shown_t[++shows] = $1; shown_n[shows] = int($2 * bps + 0.5) }
    END {
        for (i = 1; i + bps + 1 <= sent; i++)
            if (v[i] == 137 && v[i + 1] == 240 && v[i + bps] == 15 && v[i + bps + 1] == 240) break
        if (i + bps + 1 > sent) { print "no scan stream in the trace" > "/dev/stderr"; exit 1 }
        s = 1
        for (n = 1; i + n <= sent; n++) {
            when = t[i + n]
            if (when < from) continue
            if (when > to) break
            while (s <= shows && shown_n[s] < n) s++
            if (s > shows) break
            printf "%.3f %s\n", (shown_t[s] - when) * 1000, n % bps == 0 ? "end" : "byte"
        }
    }' "$sent" "$E2E_DIR/shown" >"$E2E_DIR/latency"
summary() {  # label, latencies in ms one a line
    sort -n | awk -v label="$1" -v tick="$clock_tick_ms" '
        { ms[NR] = $1; sum += $1; if ($1 > tick) over++ }
        END {
            printf "%-44s %d, min %.1f ms, mean %.1f ms, median %.1f ms, 95th %.1f ms,", label, NR,
                ms[1], sum / NR, ms[int((NR + 1) / 2)], ms[int(0.95 * NR + 0.5)]
            printf " max %.1f ms, %d over one tick (%.1f ms)\n", ms[NR], over + 0, tick
        }'
}
awk '$2 == "end" { print $1 }' "$E2E_DIR/latency" |
    summary "last byte of a scan to \"Scans completed\""
awk '{ print $1 }' "$E2E_DIR/latency" | summary "any byte of the stream to its count shown"
