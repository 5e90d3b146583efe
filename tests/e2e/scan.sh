#!/usr/bin/env bash
# A scan on the real terminal and serial paths: from the live readout "N" opens the scan screen,
# keys 0 and 1 set up channel 0 (codes 2 to 4) and channel 1 (code 5), Enter runs a Normal scan
# against t417sim, a key stops it after a few scans, every data page shows volts in the right
# cells, and the way back leads through the scan screen and the live readout to the serial menu.
# Every step waits for what the screen shows, with generous limits, so a loaded machine only
# makes it slower.
source "$(dirname "$0")/lib.sh"
kestovan=$1
t417sim=$2

sim_start "$t417sim"

# Text of a captured screen at row, column, length (columns 1-based, blanks past the text).
cell() {
    local line
    line=$(sed -n "$2p" <<<"$1")
    line="$line$(printf '%*s' 80 '')"
    printf '%s' "${line:$(($3 - 1)):$4}"
}
# Row 1 of the scan screen again, after an action of a key.
wait_scan_screen() {
    term_wait_for_line "                          SCANNING  CONFIGURATION" "${1:-$E2E_TIMEOUT}"
}
# Types a control code at the prompt that asks for it.
answer() {  # prompt code
    term_wait_for "$1"
    term_type "$2"
    term_keys Enter
}

# Channel 3, 9600 baud, 100 Hz, 24-bit words, bipolar, gain 1, averaging 1; every scan channel
# skipped, a Normal scan every 0.5 s, a 512-byte receive buffer.
printf '0,128,195,3,0,0\r\n0,0,"COM1:",512,1,0,1,100,128\r\n16,16,16,16,16,16\r\n0\r\n0,0,0,0.5,1,0\r\n' \
    >"$E2E_WORK/KESTOVAN.CFG"
term_start "$kestovan" --com1 "$device"
term_enter_readout "Chan= 3" 20

# The scan screen, with every channel skipped.
term_keys N
wait_scan_screen
term_expect_row 7 "                0)           1             0             0"
term_expect_row 25 "              Esc) To continue       data points per scan 0"

term_keys 0
answer "Enter starting control code" 2
answer "Enter ending control code" 4
wait_scan_screen
term_wait_for_line "                0)           2             4             3"
term_keys 1
answer "Enter starting control code" 5
answer "Enter ending control code" 5
wait_scan_screen
term_wait_for_line "                1)           5             5             1"
term_expect_row 19 "                6) Scan Interval       0.5000 seconds"
term_expect_row 21 "                7) Scan type: Normal"
term_expect_row 25 "              Esc) To continue       data points per scan 4"

# The run: master reset, sign-on for scanning, set-up block, calibration, start. Four readings
# of three bytes and the two framing bytes make a scan of 14 bytes. The interval is held in
# whole ticks of the module's timer: 0.5 s is 2441 ticks of 0.2048 ms, 0.4999 s.
term_keys Enter
term_wait_for "Press any key to end scan or Esc to quit immediately." 30
term_wait_for "Scanning interval, seconds         0.4999"
term_wait_for "Bytes expected per scan           14"
completed() {
    local screen
    screen=$(term_screen)
    sed -n 's/^ *Scans completed *\([0-9][0-9.]*\)$/\1/p' <<<"$screen"
}
at_least_three() {
    local n
    n=$(completed)
    [ -n "$n" ] && awk -v n="$n" 'BEGIN { exit !(n >= 3) }'
}
E2E_WAIT=30 e2e_poll at_least_three || term_fail "fewer than three scans came in 30 s"

# A key stops the scan; the module ends the scan under way, then its token. Once the stream has
# been quiet for the reply time-out the pages follow.
term_keys Space
term_wait_for "Scanning will stop. Press ESC to truncate scan."
term_wait_for "  Press any key to continue, ESC to quit" 20
footer=$(term_row 25)
[[ "$footer" =~ ^SCAN\ {6}1\ \ of\ ([0-9]+)\ \ \ Press\ any\ key\ to\ continue,\ ESC\ to\ quit$ ]] ||
    term_fail "the first page's footer reads \"$footer\""
scans=${BASH_REMATCH[1]}
[ "$scans" -ge 3 ] || term_fail "only $scans scans to show"

# Each page: the code labels, channel 0's codes 2 to 4 in columns 4 to 15 of rows 5 to 7 and
# channel 1's code 5 in columns 17 to 28 of row 8, as volts of the simulated inputs (0.0125 V
# and 0.25 V, 0.05 V more for each control code step); every other cell of those rows blank.
volts_near() {  # text expected
    [[ "$1" =~ ^\ {3}[\ 0-9]{2}\.[0-9]{6}$ ]] &&
        awk -v v="$1" -v e="$2" 'BEGIN { exit !(v - e < 0.001 && e - v < 0.001) }'
}
blank() { [[ "$1" =~ ^\ *$ ]]; }
check_page() {  # n
    local screen r text
    screen=$(term_screen)
    [ "$(cell "$screen" 1 1 80)" = " CC     chan 0       chan 1       chan 2       chan 3       chan 4       chan 5 " ] ||
        term_fail "page $1: the heading on row 1 is wrong"
    for r in 3 10 18; do
        [ "$(cell "$screen" "$r" 1 3)" = " $((r - 3)) " ] || [ "$(cell "$screen" "$r" 1 3)" = " $((r - 3))" ] ||
            term_fail "page $1: row $r is not labelled with control code $((r - 3))"
    done
    for r in 5 6 7; do
        text=$(cell "$screen" "$r" 4 12)
        volts_near "$text" "$(echo "0.0125 + 0.05 * ($r - 3)" | bc)" ||
            term_fail "page $1: channel 0, code $((r - 3)) reads \"$text\""
        blank "$(cell "$screen" "$r" 16 65)" || term_fail "page $1: row $r has more than channel 0"
    done
    text=$(cell "$screen" 8 17 12)
    volts_near "$text" 0.5 || term_fail "page $1: channel 1, code 5 reads \"$text\""
    blank "$(cell "$screen" 8 4 13)" || term_fail "page $1: row 8 shows channel 0"
    blank "$(cell "$screen" 8 29 52)" || term_fail "page $1: row 8 shows channels 2 to 5"
    for r in 3 4 9 18; do
        blank "$(cell "$screen" "$r" 4 77)" || term_fail "page $1: row $r is not empty"
    done
}
for ((n = 1; n <= scans; n++)); do
    term_wait_for "SCAN$(printf '%7d' "$n")  of $scans   Press any key to continue, ESC to quit"
    check_page "$n"
    term_keys Space
done

# After the last page the end token and the checksum are checked and the scan screen returns,
# still set up; Esc clears the serial buffer and the live readout reads again.
wait_scan_screen 20
term_expect_row 25 "              Esc) To continue       data points per scan 4"
term_keys Escape
term_wait_for_line "SPACE=MAX-MIN, M=command Menu, N=scaN, Esc=serial menu" 20
reading_line() {
    local screen
    screen=$(term_screen)
    grep -qE '^[ *][ 0-9,]{10} {3} +2\.[0-9]{6} .*Chan= 3   disablEd$' <<<"$screen"
}
E2E_WAIT=20 e2e_poll reading_line || term_fail "no reading line of channel 3 after the scan"

term_keys Escape
term_wait_for "SERIAL COMMUNICATION  MENU" 10
term_leave_program
echo "scan: ok ($scans scans shown)"
