#!/usr/bin/env bash
# The real serial path: kestovan signs on to t417sim on a pseudo-terminal, runs the serial check
# and returns to the menu on a key.
source "$(dirname "$0")/lib.sh"
kestovan=$1
t417sim=$2

"$t417sim" >"$E2E_DIR/sim.out" &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true; e2e_cleanup' EXIT
E2E_WAIT=$E2E_TIMEOUT e2e_poll e2e_exists "$E2E_DIR/sim.out" || term_fail "t417sim printed no device"
device=$(head -n 1 "$E2E_DIR/sim.out")
[ -c "$device" ] || term_fail "t417sim's device $device is not a character device"

count_sent() { term_row 12 | cut -c20-29 | tr -d ' '; }

term_start "$kestovan" --com1 "$device"
term_wait_for "press any key to continue"
term_keys Space
term_wait_for "SERIAL COMMUNICATION  MENU"
term_keys 4
term_wait_for "BYTES SENT              ERRORS"
[ "$(term_row 10)" = "                   BYTES SENT              ERRORS" ] ||
    term_fail "the heading is not at row 10, column 20"
term_wait_for "Press any key to continue"
sleep 0.5
first=$(count_sent)
sleep 1
second=$(count_sent)
[ -n "$first" ] && [ -n "$second" ] && [ "$second" -gt "$first" ] ||
    term_fail "the count of bytes sent did not grow ($first, then $second)"
[ "$(term_char 12 46)" = 0 ] || term_fail "the error count is not 0"

term_keys x
term_wait_for "SERIAL COMMUNICATION  MENU" 15
term_keys Escape
term_wait_for "SAVE CONFIGURATION DATA ? (Y/N)"
term_keys n
term_wait_for "EXIT PROGRAM ? (Y/N)"
term_keys y
status=$(term_status)
[ "$status" = 0 ] || term_fail "exit status $status, expected 0"
echo "serial check: ok ($first, then $second bytes sent)"
