#!/usr/bin/env bash
# What a script can trust from the commands without a screen, on the real serial path against
# t417sim on a pseudo-terminal:
# - the DAC outputs one command sets are there for the next: `dac` then `read --dac on`;
# - one garbled reading on the line: `read` ends with status 1 and the checksum's report, writes
#   none of the readings the failed check covered, and says so in the file;
# - a scan on a noisy line ended by a signal: the checksum asked at the end fails the run;
# - a module gone silent in a scan without an end (a pulled cable): status 1 within a few
#   seconds, the scans already written kept.
# Usage: headless_verified.sh KESTOVAN T417SIM
source "$(dirname "$0")/lib.sh"
kestovan=$(realpath "$1")  # run from a folder of its own
t417sim=$2
check_rows=$(realpath "$(dirname "$0")/check_rows.py")
cd "$E2E_WORK"

expect_status() {  # what expected
    [ "$status" = "$2" ] ||
        e2e_fail "$1: exit status $status, expected $2; standard error: $(cat "$E2E_DIR/err")"
}
expect_error() {  # what text
    grep -qF -- "$2" "$E2E_DIR/err" ||
        e2e_fail "$1: standard error says nothing of \"$2\": $(cat "$E2E_DIR/err")"
}
# The file is there with the column line and at least $2 rows.
rows_at_least() { [ -e "$1" ] && [ "$(grep -vc '^#' "$1")" -gt "$2" ]; }

# The sweep: the output set by dac is driven by read's DAC bit.
sim_start "$t417sim" --trace-sent "$E2E_DIR/sent"
headless_run "$kestovan" dac --port "$device" --a 2.5
expect_status "dac --a 2.5" 0
headless_run "$kestovan" read --port "$device" --dac on --count 3 -o "$E2E_DIR/dac.csv"
expect_status "read --dac on" 0
python3 "$check_rows" readout "$E2E_DIR/dac.csv" --rows 3 --end "count reached; 3 readings; link checksum ok"
[ "$(grep -v '^#' "$E2E_DIR/dac.csv" | tail -n +2 | cut -d , -f 12 | sort -u)" = 1 ] ||
    e2e_fail "read --dac on: the rows do not say the DAC was on"

# The 500th reading has its low byte changed on the line, in the second stretch of checks.
sim_start "$t417sim" --trace-sent "$E2E_DIR/sent" --garble-reading 500
headless_run timeout 60 "$kestovan" read --port "$device" --rate 1027.96 -o "$E2E_DIR/garbled.csv"
expect_status "read, a garbled reading" 1
expect_error "read, a garbled reading" "kestovan: error    Checksum error"
python3 "$check_rows" readout "$E2E_DIR/garbled.csv" --end "error: Checksum error;" ||
    e2e_fail "read, a garbled reading: the file is not whole"
grep -q '; link checksum FAILED$' "$E2E_DIR/garbled.csv" ||
    e2e_fail "read, a garbled reading: the last line gives no verdict: $(tail -n 1 "$E2E_DIR/garbled.csv")"
grep -q '^# discarded [0-9]* readings taken from .*: the link checksum failed (module ' \
    "$E2E_DIR/garbled.csv" || e2e_fail "read, a garbled reading: no line on the discarded readings"
rows=$(grep -vc '^#' "$E2E_DIR/garbled.csv")
[ "$rows" -gt 1 ] && [ "$rows" -le 500 ] ||
    e2e_fail "read, a garbled reading: $((rows - 1)) rows written, the 500th reading among them"

# A Normal scan of six readings every 0.3 s; its 20th reading is garbled, then SIGTERM.
sim_start "$t417sim" --trace-sent "$E2E_DIR/sent" --garble-reading 20
scan_options=(--rate 1027.96 --type normal --codes 0=0-3 --codes 2=5-6 --interval 0.3)
env -u TERM "$kestovan" scan --port "$device" "${scan_options[@]}" -o "$E2E_DIR/noisy.csv" \
    </dev/null 2>"$E2E_DIR/err" &
pid=$!
E2E_WAIT=20 e2e_poll rows_at_least "$E2E_DIR/noisy.csv" 24 || e2e_fail "scan: no rows in the file"
kill -s TERM "$pid"
status=0
wait "$pid" || status=$?
expect_status "scan on a noisy line, then TERM" 1
expect_error "scan on a noisy line, then TERM" "kestovan: error    Checksum error"
python3 "$check_rows" scan "$E2E_DIR/noisy.csv" --codes 0=0-3,2=5-6 \
    --end "signal 15 (SIGTERM);" || e2e_fail "scan on a noisy line: the file is not whole"
grep -q 'link checksum FAILED (module .*): the rows of this file failed the check$' \
    "$E2E_DIR/noisy.csv" ||
    e2e_fail "scan on a noisy line: the last line gives no verdict: $(tail -n 1 "$E2E_DIR/noisy.csv")"

# The cable is pulled 8 s after the module starts: the sign-on and the calibrations are over by
# then and the scan runs. No byte for longer than 0.5 s and the reply time-out ends it.
sim_start "$t417sim" --pull-cable-after 8
started=$(date +%s)
headless_run timeout 60 "$kestovan" scan --port "$device" "${scan_options[@]/0.3/0.5}" \
    -o "$E2E_DIR/silent.csv"
took=$(($(date +%s) - started))
expect_status "scan, a pulled cable" 1
expect_error "scan, a pulled cable" "kestovan: error    Serial port time-out: no scan data for "
python3 "$check_rows" scan "$E2E_DIR/silent.csv" --codes 0=0-3,2=5-6 \
    --end "; link checksum not checked" || e2e_fail "scan, a pulled cable: the file is not whole"
[ "$took" -le 20 ] || e2e_fail "scan, a pulled cable: noticed only after $took s"
echo "headless_checks: ok"
