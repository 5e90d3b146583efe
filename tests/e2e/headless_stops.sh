#!/usr/bin/env bash
# How `read` and `scan` end when something else ends them, against t417sim on a pseudo-terminal:
# - the reader of a pipe going away (`| head -3`): status 141, nothing on standard error but the
#   configuration note, the module left reset, and the next command signs on at once;
# - SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGALRM while rows flow to a file: status 128 + the
#   signal's number, the file ending at a whole row (scans whole), the module left reset;
# - a second SIGINT, or a second and a third, during that stop: the same status, and the file
#   still ends at a whole row;
# - under nohup, SIGHUP changes nothing, and SIGTERM still stops the run cleanly.
# Usage: headless_stops.sh KESTOVAN T417SIM
source "$(dirname "$0")/lib.sh"
kestovan=$(realpath "$1")  # run from a folder of its own
t417sim=$2
check_rows=$(realpath "$(dirname "$0")/check_rows.py")

sim_start "$t417sim" --trace-sent "$E2E_DIR/sent"
# No KESTOVAN.CFG here: the built-in settings, and one note on standard error saying so.
cd "$E2E_WORK"
config_note="kestovan: KESTOVAN.CFG not found: the built-in settings"

# The options of each command, and how check_rows.py reads its rows. A Normal scan of six
# readings every 0.3 s.
scan_codes=0=0-3,2=5-6
declare -A options=(
    [read]="--channel 3 --rate 1027.96"
    [scan]="--rate 1027.96 --type normal --codes 0=0-3 --codes 2=5-6 --interval 0.3"
)
declare -A check=(
    [read]="readout"
    [scan]="scan --codes $scan_codes"
)

expect_only_note() {  # what
    [ "$(cat "$E2E_DIR/err")" = "$config_note" ] ||
        e2e_fail "$1: standard error holds more than the note: $(cat "$E2E_DIR/err")"
}

# The reader goes away after three lines of the header block.
for command in read scan; do
    what="$command | head -3"
    sent=$(sim_sent_count)
    set +e
    # shellcheck disable=SC2086 # the options are words
    env -u TERM "$kestovan" "$command" --port "$device" ${options[$command]} </dev/null \
        2>"$E2E_DIR/err" | head -n 3 >"$E2E_DIR/head.out"
    statuses=("${PIPESTATUS[@]}")
    set -e
    [ "${statuses[0]}" = 141 ] || e2e_fail "$what: exit status ${statuses[0]}, expected 141"
    [ "$(grep -c '^# ' "$E2E_DIR/head.out")" = 3 ] || e2e_fail "$what: head read $(cat "$E2E_DIR/head.out")"
    expect_only_note "$what"
    sim_left_reset "$sent" || e2e_fail "$what: the module was not left reset"
    # A module left at 9600 baud would take the sign-on's 20 s of retries.
    headless_run timeout 10 "$kestovan" dio --port "$device"
    [ "$status" = 0 ] || e2e_fail "after $what: the next command ended with status $status"
done

# The file is there with the column line and at least $2 rows.
rows_at_least() { [ -e "$1" ] && [ "$(grep -vc '^#' "$1")" -gt "$2" ]; }

# command, the signals sent one after the other, the rows to wait for first (a scan's six)
cases=(
    "read INT 2"
    "read TERM 2"
    "read HUP 2"
    "read QUIT 2"
    "read ALRM 2"
    "scan INT 6"
    "scan TERM 6"
    "scan QUIT 6"
    "read INT,INT 2"
    "scan INT,INT 6"
    "read TERM,TERM,TERM 2"
    "scan TERM,TERM,TERM 6"
)
for case in "${cases[@]}"; do
    read -r command signals rows <<<"$case"
    what="$command, then $signals"
    output="$E2E_DIR/$command-${signals//,/-}.csv"
    sent=$(sim_sent_count)
    # A job started with & here has SIGINT and SIGQUIT ignored, and kestovan would keep them so.
    # shellcheck disable=SC2086 # the options are words
    env -u TERM --default-signal=INT,QUIT "$kestovan" "$command" --port "$device" \
        ${options[$command]} -o "$output" </dev/null 2>"$E2E_DIR/err" &
    pid=$!
    E2E_WAIT=20 e2e_poll rows_at_least "$output" "$rows" || e2e_fail "$what: no rows in the file"
    IFS=, read -r -a sequence <<<"$signals"
    for signal in "${sequence[@]}"; do
        kill -s "$signal" "$pid" 2>/dev/null || true
        sleep 0.05
    done
    status=0
    wait "$pid" || status=$?
    expected=$((128 + $(kill -l "${sequence[0]}")))
    [ "$status" = "$expected" ] || e2e_fail "$what: exit status $status, expected $expected"
    expect_only_note "$what"
    # shellcheck disable=SC2086 # the checker's arguments are words
    python3 "$check_rows" ${check[$command]} "$output" --trace "$E2E_DIR/sent" ||
        e2e_fail "$what: the file is not whole, or not the module's readings"
    # A second signal cuts the stop short: the reset may not have been sent.
    if [ "${#sequence[@]}" = 1 ]; then
        sim_left_reset "$sent" || e2e_fail "$what: the module was not left reset"
    fi
done
# nohup: the hang-up is ignored, as asked, and the readings go on.
output="$E2E_DIR/nohup.csv"
sent=$(sim_sent_count)
# shellcheck disable=SC2086 # the options are words
env -u TERM nohup "$kestovan" read --port "$device" ${options[read]} -o "$output" \
    </dev/null 2>"$E2E_DIR/err" &
pid=$!
E2E_WAIT=20 e2e_poll rows_at_least "$output" 2 || e2e_fail "nohup: no rows in the file"
kill -s HUP "$pid"
before=$(sim_served)
sleep 1
kill -0 "$pid" 2>/dev/null || e2e_fail "nohup: SIGHUP ended the run"
[ "$(sim_served)" -gt $((before + 5)) ] || e2e_fail "nohup: the readings stopped after SIGHUP"
kill -s TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 143 ] || e2e_fail "nohup, then TERM: exit status $status, expected 143"
expect_only_note "nohup, then TERM"
python3 "$check_rows" readout "$output" || e2e_fail "nohup, then TERM: the file is not whole"
sim_left_reset "$sent" || e2e_fail "nohup, then TERM: the module was not left reset"
echo "headless_stops: ok"
