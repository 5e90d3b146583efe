#!/usr/bin/env bash
# The commands without a screen on the real serial path, against t417sim on a pseudo-terminal,
# run as a script runs them: standard input /dev/null, output to files, TERM unset. A usage error
# sends nothing to the module; `read` and `scan` write rows that Python's csv module reads back,
# on standard output or in the file of -o; `dac` and `dio` print what they set and read, and
# every command leaves the module reset; --simulate needs no device.
# Usage: headless.sh KESTOVAN T417SIM
source "$(dirname "$0")/lib.sh"
kestovan=$(realpath "$1")  # run from a folder of its own
t417sim=$2
check_rows=$(realpath "$(dirname "$0")/check_rows.py")

sim_start "$t417sim" --trace-sent "$E2E_DIR/sent"
# No KESTOVAN.CFG here: the built-in settings, and one note on standard error saying so.
cd "$E2E_WORK"
config_note="kestovan: KESTOVAN.CFG not found: the built-in settings"

expect_status() {  # what expected
    [ "$status" = "$2" ] ||
        e2e_fail "$1: exit status $status, expected $2; standard error: $(cat "$E2E_DIR/err")"
}
expect_only_note() {  # what
    [ "$(cat "$E2E_DIR/err")" = "$config_note" ] ||
        e2e_fail "$1: standard error holds more than the note: $(cat "$E2E_DIR/err")"
}
expect_output() {  # what expected-text
    [ "$(cat "$E2E_DIR/out")" = "$2" ] ||
        e2e_fail "$1: the output reads \"$(cat "$E2E_DIR/out")\", expected \"$2\""
}
expect_module_reset() {  # what bytes-sent-before
    sim_left_reset "$2" || e2e_fail "$1: the module was not left reset: $(tail -n 3 "$E2E_DIR/sent")"
}

# A bad argument is refused before the port is opened: one line, status 2, and the module never
# hears a byte (it would answer the sign-on's probe).
headless_run "$kestovan" read --port "$device" --gain 3
expect_status "read --gain 3" 2
[ "$(wc -l <"$E2E_DIR/err")" = 1 ] && grep -q '^kestovan: --gain: 3 ' "$E2E_DIR/err" ||
    e2e_fail "read --gain 3: not one line naming the argument: $(cat "$E2E_DIR/err")"
[ ! -s "$E2E_DIR/out" ] || e2e_fail "read --gain 3 wrote to standard output"
[ "$(sim_sent_count)" = 0 ] && [ "$(sim_served)" = 0 ] ||
    e2e_fail "read --gain 3 reached the module: it sent $(sim_sent_count) bytes"

# Twenty readings of channel 3 at the highest rate, to a file; standard output stays empty.
sent=$(sim_sent_count)
headless_run "$kestovan" read --port "$device" --channel 3 --rate 1027.96 --count 20 \
    -o "$E2E_DIR/read.csv"
expect_status "read --count 20" 0
expect_only_note "read --count 20"
[ ! -s "$E2E_DIR/out" ] || e2e_fail "read -o FILE wrote to standard output"
python3 "$check_rows" readout "$E2E_DIR/read.csv" --rows 20 --channel 3 \
    --end "count reached; 20 readings; link checksum ok"
grep -qxF "# device: $device" "$E2E_DIR/read.csv" || e2e_fail "the header block names no device"
expect_module_reset "read --count 20" "$sent"

# Three Normal scans of control codes 0 to 3 on channel 0 and 5 to 6 on channel 2, on standard
# output: six rows a scan.
sent=$(sim_sent_count)
headless_run "$kestovan" scan --port "$device" --rate 1027.96 --type normal \
    --codes 0=0-3 --codes 2=5-6 --interval 0.5 --scans 3
expect_status "scan --scans 3" 0
expect_only_note "scan --scans 3"
python3 "$check_rows" scan "$E2E_DIR/out" --codes 0=0-3,2=5-6 --scans 3 \
    --end "count reached; 3 scans; link checksum ok"
grep -qxF "# scan type: Normal" "$E2E_DIR/out" || e2e_fail "the scan header names no scan type"
expect_module_reset "scan --scans 3" "$sent"

# The counts each DAC output is loaded with: A counts down from 10000, B up from 0, 2000 a volt.
sent=$(sim_sent_count)
headless_run "$kestovan" dac --port "$device" --a 2.5 --b 1
expect_status "dac" 0
expect_output "dac --a 2.5 --b 1" $'output,volts,count\nA,2.5,5000\nB,1,2000'
expect_module_reset "dac" "$sent"
headless_run "$kestovan" dac --port "$device" --a 5
expect_output "dac --a 5" $'output,volts,count\nA,4.9995,1'

# The module's digital inputs read 165 (bits 0b10100101); the output code sent is printed beside.
sent=$(sim_sent_count)
headless_run "$kestovan" dio --port "$device" --out 90
expect_status "dio --out 90" 0
expect_output "dio --out 90" $'digital_output,digital_inputs,bits_7_0\n90,165,0b10100101'
expect_module_reset "dio --out 90" "$sent"
headless_run "$kestovan" dio --port "$device"
expect_output "dio" $'digital_output,digital_inputs,bits_7_0\n,165,0b10100101'

# The built-in simulated module, with no module and no device anywhere.
sim_stop
headless_run "$kestovan" read --simulate --com1 /dev/null/none --count 3 -o "$E2E_DIR/simulated.csv"
expect_status "read --simulate" 0
python3 "$check_rows" readout "$E2E_DIR/simulated.csv" --rows 3
echo "headless: ok"
