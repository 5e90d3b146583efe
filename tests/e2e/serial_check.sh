#!/usr/bin/env bash
# The real serial path: kestovan signs on to t417sim on a pseudo-terminal, runs the serial check
# and returns to the menu on a key; a t417sim killed during the check is reported as the port's
# failure.
source "$(dirname "$0")/lib.sh"
kestovan=$1
t417sim=$2

# A fresh t417sim, whose device must be a terminal.
start_sim() {
    sim_start "$t417sim"
    [ -c "$device" ] || term_fail "t417sim's device $device is not a character device"
}

start_sim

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
term_leave_program

# The module's end of the line goes away while the check runs (the device given GNU style).
start_sim
term_start "$kestovan" --com1="$device"
term_wait_for "press any key to continue"
term_keys Space
term_wait_for "SERIAL COMMUNICATION  MENU"
term_keys 4
term_wait_for "Press any key to continue"
sleep 0.5
sim_stop
term_wait_for " error    Serial port failure: COM1: ($device): " 5
screen=$(term_screen)
if grep -qF -e "time-out" -e "chars received" <<<"$screen"; then
    term_fail "the vanished device was reported as a time-out"
fi
term_keys q
term_wait_for "press any key to continue"

echo "serial check: ok ($first, then $second bytes sent; a killed t417sim is named)"
