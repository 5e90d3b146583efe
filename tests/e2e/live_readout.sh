#!/usr/bin/env bash
# The live readout on the real serial path: Enter in the serial menu signs on to t417sim, reading
# lines appear with plausible volts, M opens the command menu and Esc there resets the module and
# brings the serial menu back.
source "$(dirname "$0")/lib.sh"
kestovan=$1
t417sim=$2

"$t417sim" >"$E2E_DIR/sim.out" &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true; e2e_cleanup' EXIT
E2E_WAIT=$E2E_TIMEOUT e2e_poll e2e_exists "$E2E_DIR/sim.out" || term_fail "t417sim printed no device"
device=$(head -n 1 "$E2E_DIR/sim.out")

term_start "$kestovan" --com1 "$device"
term_wait_for "press any key to continue"
term_keys Space
term_wait_for "SERIAL COMMUNICATION  MENU"
term_keys Enter
# Sign-on at 300 baud, the calibration, then the readings of channel 7, the zero input.
term_wait_for "    COUNT       VOLTS       MAX-MIN    RESOLUTION    CHANNEL     DAC   +/-    1x" 30
reading='^ [ 0-9,]{10} {3}[ -][0-9]\.[0-9]{6} {3}[ 0-9]{3}\.[0-9]{6} {7}[ 0-9]{2}  {7}Chan= 7   disablEd$'
has_readings() { [ "$(term_screen | sed -n 3,5p | grep -cE "$reading")" = 3 ]; }
E2E_WAIT=15 e2e_poll has_readings || term_fail "rows 3 to 5 do not hold three reading lines"
volts=$(term_row 3 | cut -c12-23 | tr -d ' ')
awk -v v="$volts" 'BEGIN { exit !(v > -0.01 && v < 0.01) }' ||
    term_fail "the zero input reads $volts V"
[ "$(term_row 25)" = "SPACE=MAX-MIN, M=command Menu, N=scaN, Esc=serial menu" ] ||
    term_fail "the help line is not on row 25"

term_keys m
term_wait_for "COMMAND  MENU                    version= 23"
term_keys Escape
term_wait_for "SERIAL COMMUNICATION  MENU" 15
term_keys Escape
term_wait_for "SAVE CONFIGURATION DATA ? (Y/N)"
term_keys n
term_wait_for "EXIT PROGRAM ? (Y/N)"
term_keys y
status=$(term_status)
[ "$status" = 0 ] || term_fail "exit status $status, expected 0"
echo "live readout: ok (zero input at $volts V)"
