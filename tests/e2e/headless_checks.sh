#!/usr/bin/env bash
# What the commands without a screen check before a byte goes to the module, and how they fail,
# on the real paths against t417sim on a pseudo-terminal:
# - each file check (--config missing, a folder or no file; --plot in a missing or unwritable
#   folder; - for --record or --plot) and a scan averaging too high for its interval: status 2,
#   one line naming the argument, and the module hears nothing;
# - a port that no wait mends (no such device, a folder, a plain file, no permission): status 1
#   at once, naming the device and the cause, for the permission the group and the line that
#   joins it;
# - --help, --version and --list-ports into a full disk: status 1;
# - the common options before the command, --rate as the files write it, dio's bits;
# - on a terminal, one line while the sign-on runs, gone when it ends; a silent module's report
#   names the device and the rate, its time in ISO 8601, and no last byte.
# Usage: headless_checks.sh KESTOVAN T417SIM
source "$(dirname "$0")/lib.sh"
kestovan=$(realpath "$1")  # run from a folder of its own
t417sim=$(realpath "$2")
check_rows=$(realpath "$(dirname "$0")/check_rows.py")

sim_start "$t417sim" --trace-sent "$E2E_DIR/sent"
cd "$E2E_WORK"
# A configuration as first saved, so standard error holds nothing but what each case says.
printf '0,135,161,7,0,0\r\n0,0,"COM1:",512,1,0,1,10.00064,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,0\r\n' \
    >KESTOVAN.CFG
mkdir plots
touch plain

expect_status() {  # what expected
    [ "$status" = "$2" ] ||
        e2e_fail "$1: exit status $status, expected $2; standard error: $(cat "$E2E_DIR/err")"
}
expect_error() {  # what line...: standard error holds these lines and no more
    local what=$1
    shift
    [ "$(cat "$E2E_DIR/err")" = "$(printf '%s\n' "$@")" ] ||
        e2e_fail "$what: standard error reads \"$(cat "$E2E_DIR/err")\", expected \"$*\""
}
expect_nothing_sent() {  # what
    [ "$(sim_sent_count)" = 0 ] && [ "$(sim_served)" = 0 ] ||
        e2e_fail "$1 reached the module: it sent $(sim_sent_count) bytes"
}

# Each usage error: the arguments after the command's name, and the line that refuses them.
while IFS='|' read -r arguments line; do
    # shellcheck disable=SC2086 # the arguments are words
    headless_run "$kestovan" $arguments
    expect_status "$arguments" 2
    expect_error "$arguments" "$line"
    [ ! -s "$E2E_DIR/out" ] || e2e_fail "$arguments wrote to standard output"
    expect_nothing_sent "$arguments"
done <<CASES
read --port $device --config none.cfg --count 1|kestovan: --config none.cfg: No such file or directory (try kestovan read --help)
--config plots --port $device dio|kestovan: --config plots: a directory (try kestovan dio --help)
scan --port $device --plot nowhere/scan.svg|kestovan: --plot nowhere/scan.svg: the folder nowhere does not exist (try kestovan scan --help)
scan --port $device --plot plain/scan.svg|kestovan: --plot plain/scan.svg: plain is not a folder (try kestovan scan --help)
scan --port $device --plot /proc/sys/scan.svg|kestovan: --plot /proc/sys/scan.svg: the folder /proc/sys cannot be written (Permission denied) (try kestovan scan --help)
scan --port $device --plot -|kestovan: --plot: - is not a file name: a plot goes to a file (try kestovan scan --help)
read --port $device --record -|kestovan: --record: - is not a directory (-o - is standard output) (try kestovan read --help)
scan --port $device --type normal --codes 0=0-5 --averaging 32768 --interval 3000|kestovan: --averaging: 32768 is too many for a scan of these settings: the longest scan interval takes 4096 at the most (try kestovan scan --help)
scan --port $device --type normal --codes 0=0-5|kestovan: the scan interval of KESTOVAN.CFG, 1.0000 s, is out of limits: 1.9868 to 3386.0000 s for these settings (give --interval SECONDS) (try kestovan scan --help)
--port $device|kestovan: --port is an option of the commands read, scan, dac and dio (try kestovan --help)
CASES

# A port no wait mends ends the command at once, naming the device and the cause.
while IFS='|' read -r port cause; do
    started=$(date +%s%N)
    headless_run "$kestovan" read --port "$port" --count 1
    took=$((($(date +%s%N) - started) / 1000000))
    expect_status "read --port $port" 1
    expect_error "read --port $port" "kestovan: COM1: ($port): $cause"
    [ "$took" -lt 2000 ] || e2e_fail "read --port $port took $took ms"
done <<CASES
/dev/nonexistent-tty|no such device
$E2E_WORK/plots|a folder, not a serial device
$E2E_WORK/plain|not a serial device
CASES
expect_nothing_sent "the ports that cannot be opened"

# No permission: the group that may use the device, and the line that joins it. Root may open
# anything; the case runs as the user nobody.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    mode=$(stat -c %a "$device")
    group=$(stat -c %G "$device")
    chgrp dialout "$device"
    chmod 660 "$device"
    status=0
    (cd / && env -u TERM setpriv --reuid=65534 --regid=65534 --clear-groups \
        "$kestovan" dio --port "$device" --quiet) </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err" ||
        status=$?
    chgrp "$group" "$device"
    chmod "$mode" "$device"
    expect_status "dio as nobody" 1
    nobody=$(id -nu 65534)
    expect_error "dio as nobody" "kestovan: COM1: ($device): Permission denied" \
        "kestovan: $device belongs to the group dialout; to join it: sudo usermod -a -G dialout $nobody (then log in again)"
else
    echo "headless_checks: the case of a device without permission needs root and setpriv: left out"
fi
expect_nothing_sent "a device without permission"

# Text that cannot be written is a failure, not a success.
for option in --help --version --list-ports; do
    status=0
    "$kestovan" "$option" >/dev/full 2>"$E2E_DIR/err" || status=$?
    # A machine without serial devices lists nothing, and nothing fails.
    if [ "$option" = --list-ports ] && [ -z "$("$kestovan" --list-ports)" ]; then continue; fi
    expect_status "$option >/dev/full" 1
    expect_error "$option >/dev/full" "kestovan: standard output: No space left on device"
done

# The common options before the command; the rate as the header writes it; dio's bits.
headless_run "$kestovan" --port "$device" --baud 9600 --quiet read --rate 1027.9606 --count 5 \
    -o "$E2E_DIR/read.csv"
expect_status "--port ... read --rate 1027.9606" 0
expect_error "--port ... read --rate 1027.9606"
python3 "$check_rows" readout "$E2E_DIR/read.csv" --rows 5
grep -qxF "# sample rate (Hz): 1027.9606" "$E2E_DIR/read.csv" ||
    e2e_fail "the rate is not the converter's step: $(grep '# sample rate' "$E2E_DIR/read.csv")"
headless_run "$kestovan" --port "$device" dio
expect_status "--port ... dio" 0
[ "$(cat "$E2E_DIR/out")" = $'digital_output,digital_inputs,bits_7_0\n,165,0b10100101' ] ||
    e2e_fail "dio wrote $(cat "$E2E_DIR/out")"

# On a terminal: one line while a silent module is probed, then the report in its place.
sim_start "$t417sim" --silent
term_start "$kestovan" read --port "$device" -o "$E2E_WORK/silent.csv"
term_wait_for "signing on to $device at 9600 baud ..."
status=$(term_status 40)
[ "$status" = 1 ] || term_fail "silent module: exit status $status, expected 1"
term_wait_for_line "e2e$"
report=$(term_screen | sed -e '0,/^e2e: the command starts$/d' -e '/^e2e\$/,$d' | sed '/^$/d')
[ "$(sed -n 1p <<<"$report")" = "kestovan: error    can't sign on to $device at 9600 baud" ] ||
    term_fail "the report does not begin with the device and the rate"
sed -n 2p <<<"$report" |
    grep -qE '^kestovan: at [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}$' ||
    term_fail "the report's time is not ISO 8601 with its zone"
[ "$(sed -n 3p <<<"$report")" = "kestovan: 0  byte(s) in input buffer" ] ||
    term_fail "the report's third line is not the count of waiting bytes"
! grep -q 'signing on\|last byte' <<<"$report" || term_fail "a sign-on line or a last byte is left"
echo "headless_checks: ok"
