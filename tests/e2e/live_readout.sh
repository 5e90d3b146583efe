#!/usr/bin/env bash
# The live readout on the real terminal and serial paths: Enter in the serial menu starts it
# against t417sim, reading lines of the selected channel (2.5 V on channel 3) come in, "M" opens
# the command menu with the module's version and Esc there ends the readout in the serial menu.
source "$(dirname "$0")/lib.sh"
kestovan=$1
t417sim=$2

sim_start "$t417sim"

# Channel 3, 9600 baud, 100 Hz, 24-bit words, bipolar, gain 1, averaging 1.
printf '0,128,195,3,0,0\r\n0,0,"COM1:",512,1,0,1,100,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,0\r\n' \
    >"$E2E_WORK/KESTOVAN.CFG"
term_start "$kestovan" --com1 "$device"
term_enter_readout "Chan= 3" 20
term_expect_row 1 "    COUNT       VOLTS       MAX-MIN    RESOLUTION    CHANNEL     DAC   +/-    1x"
term_expect_row 25 "SPACE=MAX-MIN, M=command Menu, N=scaN, Esc=serial menu"

# Whole reading lines: count, volts near the channel's 2.5 V, a range, the resolution, the
# channel and the DAC text, each in its columns. The row being read may show the spinner at
# column 1, and one may be caught half drawn, so most rows, not all, must read so.
sleep 1
screen=$(term_screen)
lines=0
for row in $(seq 3 23); do
    line=$(sed -n "${row}p" <<<"$screen")
    [[ "$line" =~ ^[\ *][\ 0-9,]{10}\ {3}[\ 0-9.-]{9}\ {3}[\ 0-9.]{10}\ {7}[\ 0-9]{2}\ {8}Chan=\ 3\ \ \ disablEd$ ]] ||
        continue
    volts=${line:11:12}
    count=$(tr -d ' ,*' <<<"${line:0:11}")
    awk -v v="$volts" 'BEGIN { exit !(v > 2.49 && v < 2.51) }' ||
        term_fail "row $row: the reading of channel 3 is $volts V, not about 2.5 V"
    awk -v c="$count" -v v="$volts" 'BEGIN { d = c * 2.980232e-07 * 2 - 5 - v; exit !(d * d < 1e-12) }' ||
        term_fail "row $row: count $count does not give $volts V"
    lines=$((lines + 1))
done
[ "$lines" -ge 15 ] || term_fail "only $lines of the rows 3 to 23 are reading lines"

# Readings keep coming, and each is one conversion of the module.
first=$(sim_served)
sleep 1
second=$(sim_served)
[ "$second" -gt "$first" ] || term_fail "no conversions in a second ($first, then $second)"

term_keys m
term_wait_for "COMMAND  MENU"
[ "$(term_row 2 | cut -c30-)" = "COMMAND  MENU                    version= 23" ] ||
    term_fail "row 2 does not show the menu title and the module's version from column 30"
stopped=$(sim_served)
sleep 0.5
[ "$(sim_served)" = "$stopped" ] || term_fail "conversions go on while the command menu waits"

term_keys Escape
term_wait_for "SERIAL COMMUNICATION  MENU" 10
term_leave_program
echo "live readout: ok ($((second - first)) readings in a second)"
