#!/usr/bin/env bash
# Ending the program from outside while it works with the module: Ctrl+C, SIGTERM, SIGHUP and
# SIGSEGV in the serial menu (after a serial check, so the port is open), in the live readout
# and during a scan, against t417sim. Each time the shell sees 128 + the signal's number, the
# pane's terminal modes are those from before the start, the shell answers again, and the serial
# port is free for the next program (opened, locked and not left in exclusive use).
# Usage: signals.sh KESTOVAN T417SIM PORT_CHECK
# shellcheck source=lib.sh disable=SC2119
source "$(dirname "$0")/lib.sh"
kestovan=$(realpath "$1")  # the pane runs in a folder of its own
t417sim=$2
port_check=$3

sim_start "$t417sim"

# 9600 baud, 1027 Hz and averaging 1, so calibrations are quick; a Normal scan of one control
# code on each channel every second.
printf '0,128,19,3,0,0\r\n0,0,"COM1:",512,1,0,1,1027,128\r\n0,0,0,0,0,0\r\n0\r\n18,19,0,1.0000384,1,0\r\n' \
    >"$E2E_WORK/KESTOVAN.CFG"

reach() {
    case $1 in
    serial_menu)
        term_keys 4
        term_wait_for "BYTES SENT" 20
        term_keys x
        term_wait_for "SERIAL COMMUNICATION  MENU"
        ;;
    readout)
        term_enter_readout "Chan= 3" 20
        ;;
    scan)
        term_enter_readout "Chan= 3" 20
        term_keys N
        term_wait_for "SCANNING  CONFIGURATION"
        term_keys Enter
        term_wait_for "Press any key to end scan" 20
        sleep 1.5 # a scan or two in the receive buffer
        ;;
    esac
}

port_free() { "$port_check" "$device" >"$E2E_DIR/port_check.out"; }

runs=0
for stage in serial_menu readout scan; do
    for how in C-c TERM HUP SEGV; do
        term_start "$kestovan" --com1 "$device"
        term_wait_for "SERIAL COMMUNICATION  MENU"
        reach "$stage"
        if [ "$how" = C-c ]; then
            term_keys C-c
            expected=130
        else
            kill -s "$how" "$(term_pid)"
            expected=$((128 + $(kill -l "$how")))
        fi
        what="$how in the $stage"
        status=$(term_status)
        [ "$status" = "$expected" ] || term_fail "$what: exit status $status, expected $expected"
        [ "$(term_stty_after)" = "$(term_stty_before)" ] ||
            term_fail "$what: terminal modes not restored: $(term_stty_after) instead of $(term_stty_before)"
        [ "$(term_format '#{alternate_on}')" = 0 ] || term_fail "$what: still on the alternate screen"
        term_wait_for_line "e2e$"
        # shellcheck disable=SC2016 # the shell in the pane expands it
        term_type 'echo $((6 * 7))'
        term_keys Enter
        term_wait_for_line "42"
        # The kernel lets go of a dead program's descriptors and lock at once; give a busy
        # machine a moment all the same.
        E2E_WAIT=2 e2e_poll port_free ||
            term_fail "$what: the serial port is not free: $(cat "$E2E_DIR/port_check.out")"
        runs=$((runs + 1))
    done
done
echo "signals: ok ($runs runs)"
