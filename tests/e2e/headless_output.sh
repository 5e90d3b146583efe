#!/usr/bin/env bash
# `read` and `scan` against a t417sim whose line, like a serial port's receiver, loses what the
# program leaves unread for too long (--line-buffer), writing to outputs that misbehave:
# - a FIFO whose reader pauses for longer than the line holds: the scan is read all the while,
#   and every row the reader gets at last is the module's reading, in order, none left out;
# - a FIFO whose reader stays away, and SIGTERM: the run ends within a few seconds, status 143,
#   the module reset, a message on the rows not taken, the FIFO holding whole rows;
# - standard input and error closed at the start: the run works as usual and sleeps while it
#   waits; standard output closed: status 1 before anything is sent;
# - -o FILE with no sign-on (a device that does not exist ends the run at once): the file as it
#   was;
# - SIGUSR1: one progress line on standard error, and the run goes on.
# Usage: headless_output.sh KESTOVAN T417SIM
source "$(dirname "$0")/lib.sh"
kestovan=$(realpath "$1")  # run from a folder of its own
t417sim=$2
check_rows=$(realpath "$(dirname "$0")/check_rows.py")

# About 4 s of the fastest scan stream.
sim_start "$t417sim" --trace-sent "$E2E_DIR/sent" --line-buffer 4000
cd "$E2E_WORK"
config_note="kestovan: KESTOVAN.CFG not found: the built-in settings"
fifo="$E2E_DIR/fifo"
mkfifo "$fifo"
# A run or a reader still going when the script fails is ended with it.
pid=
reader=
end_runs() {
    for p in $pid $reader; do kill -s KILL "$p" 2>/dev/null || true; done
    e2e_cleanup
}
trap end_runs EXIT

# A Single Channel scan of channel 2, code 5, every 3.3 ms: the line at its fullest, no framing.
scan_single=(--rate 1027.96 --type single --codes "2=5" --interval 0.0034)
read_fast=(--channel 3 --rate 1027.96)

# The reader takes 64 KiB (3 s of rows), pauses until the file $1 appears, then takes the rest.
slow_reader() {  # go-file output
    {
        dd bs=64k count=1 iflag=fullblock status=none
        while [ ! -e "$1" ]; do sleep 0.1; done
        cat
    } <"$fifo" >"$2"
}
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
bigger_than() { [ "$(size_of "$1")" -gt "$2" ]; }

# 1. The reader pauses for 12 s: more than 40 kB of the stream, ten times what the line holds.
slow_reader "$E2E_DIR/go-scan" "$E2E_DIR/scan.csv" &
reader=$!
env -u TERM "$kestovan" scan --port "$device" "${scan_single[@]}" --scans 6000 -o "$fifo" \
    </dev/null 2>"$E2E_DIR/err" &
pid=$!
E2E_WAIT=30 e2e_poll bigger_than "$E2E_DIR/scan.csv" 65535 || e2e_fail "scan: the reader got nothing"
sleep 12
touch "$E2E_DIR/go-scan"
status=0
wait "$pid" || status=$?
wait "$reader"
[ "$status" = 0 ] || e2e_fail "scan to a paused reader: exit status $status: $(cat "$E2E_DIR/err")"
[ "$(cat "$E2E_DIR/err")" = "$config_note" ] ||
    e2e_fail "scan to a paused reader: standard error: $(cat "$E2E_DIR/err")"
! grep -q ' lost$' "$E2E_DIR/sent" ||
    e2e_fail "scan to a paused reader: $(grep -c ' lost$' "$E2E_DIR/sent") bytes lost on the line"
python3 "$check_rows" scan "$E2E_DIR/scan.csv" --codes 2=5 --scans 6000 --trace "$E2E_DIR/sent"

# 2. The reader stays away; SIGTERM ends the run all the same, and promptly.
sent=$(sim_sent_count)
slow_reader "$E2E_DIR/go-read" "$E2E_DIR/read.csv" &
reader=$!
env -u TERM "$kestovan" read --port "$device" "${read_fast[@]}" -o "$fifo" </dev/null \
    2>"$E2E_DIR/err" &
pid=$!
E2E_WAIT=30 e2e_poll bigger_than "$E2E_DIR/read.csv" 65535 || e2e_fail "read: the reader got nothing"
sleep 7  # 100 kB of rows: the FIFO full, rows held
served=$(sim_served)
sleep 1
[ "$(sim_served)" -gt $((served + 50)) ] || e2e_fail "read: the readings stopped with the reader"
kill -s TERM "$pid"
signalled=$SECONDS
gone() { ! kill -0 "$1" 2>/dev/null; }
E2E_WAIT=8 e2e_poll gone "$pid" || e2e_fail "read, reader away, SIGTERM: still running after 8 s"
status=0
wait "$pid" || status=$?
took=$((SECONDS - signalled))
touch "$E2E_DIR/go-read"
wait "$reader"
[ "$status" = 143 ] || e2e_fail "read, reader away, SIGTERM: exit status $status"
[ "$took" -le 5 ] || e2e_fail "read, reader away, SIGTERM: ended after $took s"
sim_left_reset "$sent" || e2e_fail "read, reader away, SIGTERM: the module was not left reset"
grep -qE "^kestovan: $fifo: its reader did not take the last [0-9]+ rows$" "$E2E_DIR/err" ||
    e2e_fail "read, reader away, SIGTERM: standard error: $(cat "$E2E_DIR/err")"
python3 "$check_rows" readout "$E2E_DIR/read.csv" --channel 3 --trace "$E2E_DIR/sent" --cut

# 3. Closed standard descriptors. With input and error closed the run is as ever, and its waits
# sleep: a run of about 3 s costs a small part of a second of processor time.
cpu_of() {  # command...: prints the exit status and the processor seconds it took
    python3 -c '
import resource, subprocess, sys
status = subprocess.call(sys.argv[1:])
used = resource.getrusage(resource.RUSAGE_CHILDREN)
print(status, used.ru_utime + used.ru_stime)' "$@"
}
# shellcheck disable=SC2016 # the inner shell expands its own arguments
read -r status cpu < <(cpu_of sh -c 'exec "$0" read --port "$1" --duration 3 -o "$2" <&- 2>&-' \
    "$kestovan" "$device" "$E2E_DIR/closed.csv")
[ "$status" = 0 ] || e2e_fail "2>&- <&-: exit status $status"
python3 -c "import sys; sys.exit(float('$cpu') >= 1)" || e2e_fail "2>&- <&-: $cpu s of processor time"
python3 "$check_rows" readout "$E2E_DIR/closed.csv"
# Rows for a closed standard output: a failure before anything is sent.
for command in read dio; do
    sent=$(sim_sent_count)
    status=0
    sh -c 'exec "$0" "$1" --port "$2" >&-' "$kestovan" "$command" "$device" 2>"$E2E_DIR/err" ||
        status=$?
    [ "$status" = 1 ] || e2e_fail "$command >&-: exit status $status"
    grep -qx "kestovan: standard output is closed: the rows would be lost" "$E2E_DIR/err" ||
        e2e_fail "$command >&-: standard error: $(cat "$E2E_DIR/err")"
    [ "$(sim_sent_count)" = "$sent" ] || e2e_fail "$command >&-: bytes went to the module"
done

# 4. -o FILE is emptied only once the module has signed on: a run that never signs on leaves it.
echo "yesterday's rows" >"$E2E_DIR/kept.csv"
status=0
env -u TERM timeout --preserve-status -s TERM 1 "$kestovan" read --port "$E2E_DIR/no-such-device" \
    -o "$E2E_DIR/kept.csv" </dev/null 2>"$E2E_DIR/err" || status=$?
[ "$status" = 1 ] || e2e_fail "-o, no sign-on: exit status $status: $(cat "$E2E_DIR/err")"
[ "$(cat "$E2E_DIR/kept.csv")" = "yesterday's rows" ] || e2e_fail "-o, no sign-on: the file changed"

# 5. SIGUSR1: one progress line, and the readings go on.
progress_line() { grep -qE '^[0-9]+ readings, [0-9]+\.[0-9]/s, ' "$E2E_DIR/err"; }
rows_in() { [ -e "$1" ] && [ "$(grep -vc "^#" "$1")" -gt 2 ]; }
env -u TERM "$kestovan" read --port "$device" "${read_fast[@]}" -o "$E2E_DIR/usr1.csv" </dev/null \
    2>"$E2E_DIR/err" &
pid=$!
E2E_WAIT=20 e2e_poll rows_in "$E2E_DIR/usr1.csv" || e2e_fail "SIGUSR1: no rows"
kill -s USR1 "$pid"
E2E_WAIT=5 e2e_poll progress_line || e2e_fail "SIGUSR1: no progress line: $(cat "$E2E_DIR/err")"
served=$(sim_served)
sleep 1
kill -0 "$pid" 2>/dev/null || e2e_fail "SIGUSR1 ended the run"
[ "$(sim_served)" -gt $((served + 50)) ] || e2e_fail "SIGUSR1: the readings stopped"
kill -s TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 143 ] || e2e_fail "SIGUSR1, then TERM: exit status $status"
[ "$(grep -cv "^$config_note$" "$E2E_DIR/err")" = 1 ] ||
    e2e_fail "SIGUSR1: more than one line: $(cat "$E2E_DIR/err")"
python3 "$check_rows" readout "$E2E_DIR/usr1.csv" --trace "$E2E_DIR/sent"
echo "headless_output: ok"
