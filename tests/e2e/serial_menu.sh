#!/usr/bin/env bash
# First start in a real 80x25 terminal: the read message, the serial menu at its rows and
# columns, and leaving through the save and exit prompts with the file written and the last
# screen left in view, the shell's prompt below it.
source "$(dirname "$0")/lib.sh"
kestovan=$1

term_start "$kestovan"
term_wait_for "Unable to read KESTOVAN.CFG file, press any key to continue"
term_expect_row 1 "Unable to read KESTOVAN.CFG file, press any key to continue"

term_keys Space
term_wait_for "SERIAL COMMUNICATION  MENU"
term_expect_row 6 "                     SERIAL COMMUNICATION  MENU"
term_expect_row 10 "                   1) Baud Rate              9600"
term_expect_row 12 "                   2) Serial port            COM1:"
term_expect_row 14 "                   3) Input buffer           512  bytes"
term_expect_row 16 "                   4) Serial check"
term_expect_row 18 "               Enter) Start"
term_expect_row 20 "                 Esc) Exit program"

term_keys 1
term_wait_for "1) Baud Rate              4800"
term_keys 1 1 1 1 1
term_wait_for "1) Baud Rate              9600"

term_keys Escape
term_wait_for "SAVE CONFIGURATION DATA ? (Y/N)"
term_expect_row 12 "                   SAVE CONFIGURATION DATA ? (Y/N)"
term_keys y
term_wait_for "EXIT PROGRAM ? (Y/N)"
term_keys Y

status=$(term_status)
[ "$status" = 0 ] || term_fail "exit status $status, expected 0"
# The screen is not cleared at the end, nor switched back from an alternate screen: the exit
# prompt stays, and the shell's prompt comes on the row below it.
term_wait_for_line 'e2e$'
[ "$(term_format '#{alternate_on}')" = 0 ] || term_fail "the pane is on the alternate screen"
term_expect_row 12 "                   EXIT PROGRAM ? (Y/N)"
term_expect_row 13 'e2e$'
for row in $(seq 1 11) $(seq 14 25); do
    [ -z "$(term_row "$row")" ] || term_fail "row $row is not blank"
done
printf '0,135,161,7,0,0\r\n0,0,"COM1:",512,1,0,1,10.00064,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,0\r\n' |
    cmp - "$E2E_WORK/KESTOVAN.CFG" || term_fail "KESTOVAN.CFG differs from the first-start file"
echo "serial menu: ok"
