#!/usr/bin/env bash
# Recording on the real paths: --record to a path that cannot be made is refused at start; the
# live readout against t417sim leaves a CSV file that Python's csv module reads back, complete
# after Esc and after a SIGTERM alike; a scan left at its first page leaves a CSV file of every
# whole scan and a plot that is well-formed XML, and so does a scan ended by SIGTERM before its
# pages; a directory removed under the readout stops recording with one message while the
# readout goes on.
source "$(dirname "$0")/lib.sh"
kestovan=$1
t417sim=$2

# A directory below a plain file can never be made.
touch "$E2E_DIR/plain-file"
status=0
"$kestovan" --record "$E2E_DIR/plain-file/records" >"$E2E_DIR/out" 2>"$E2E_DIR/err" || status=$?
[ "$status" = 2 ] || term_fail "--record to an impossible path ended with status $status"
[ "$(wc -l <"$E2E_DIR/err")" = 1 ] && grep -q "^kestovan: .*plain-file" "$E2E_DIR/err" ||
    term_fail "the reason is not one line naming the path: $(cat "$E2E_DIR/err")"

sim_start "$t417sim"
records="$E2E_WORK/records/new"

# Reads every readout file back: the header block, 12 columns, numbers where numbers belong.
check_readout_files() {
    python3 - "$records" "$1" <<'PY'
import csv, glob, sys
files = sorted(glob.glob(sys.argv[1] + "/readout-*.csv"))
if len(files) != int(sys.argv[2]):
    sys.exit("expected %s readout files, found %d" % (sys.argv[2], len(files)))
for name in files:
    text = open(name, encoding="utf-8").read()
    if not text.endswith("\n"):
        sys.exit(name + " ends in the middle of a line")
    lines = text.splitlines()
    header = [l for l in lines if l.startswith("#")]
    if not any(l.startswith("# device: ") for l in header):
        sys.exit(name + " has no device in its header")
    rows = list(csv.reader(l for l in lines if not l.startswith("#")))
    if rows[0][:4] != ["time", "channel", "count", "volts"] or len(rows[0]) != 12:
        sys.exit(name + ": columns " + ",".join(rows[0]))
    if len(rows) < 4:
        sys.exit(name + " has only %d rows" % (len(rows) - 1))
    for row in rows[1:]:
        if len(row) != 12:
            sys.exit(name + ": a row of %d fields" % len(row))
        for i in (1, 2, 3, 4, 5, 6, 8, 9, 10, 11):
            float(row[i])
        if not -5.0 <= float(row[3]) <= 5.0:
            sys.exit(name + ": volts " + row[3])
print("%d readout files read back" % len(files))
PY
}

start_readout() {
    term_start "$kestovan" --com1 "$device" --record "$records"
    term_wait_for "press any key to continue"
    term_keys Space
    term_enter_readout "    COUNT       VOLTS       MAX-MIN" 30
    lines_shown() { [ "$(term_screen | grep -c 'Chan= 7')" -ge 8 ]; }
    E2E_WAIT=15 e2e_poll lines_shown || term_fail "no reading lines"
}

start_readout

# A Single Channel scan (the first-start settings), stopped after two scans or more and left
# with Esc at its first page.
term_keys n
term_wait_for "SCANNING  CONFIGURATION"
term_keys Enter
term_wait_for "Press any key to end scan or Esc to quit immediately." 30
two_scans() { term_screen | grep -qE "Scans completed +[2-9]\.00"; }
E2E_WAIT=15 e2e_poll two_scans || term_fail "the scan did not complete two scans"
term_keys Space
term_wait_for "  Press any key to continue, ESC to quit" 15
pages=$(term_row 25 | sed -E 's/^SCAN +1  of +([0-9]+) .*/\1/')
term_keys Escape
term_wait_for "SCANNING  CONFIGURATION"
python3 - "$records" "$pages" <<'PY' || term_fail "the scan files do not read back"
import csv, glob, sys, xml.dom.minidom
records, pages = sys.argv[1], int(sys.argv[2])
[name] = glob.glob(records + "/scan-*.csv")
lines = open(name, encoding="utf-8").read().splitlines()
header = [l for l in lines if l.startswith("#")]
assert "# scan type: Single Channel" in header, header
rows = list(csv.reader(l for l in lines if not l.startswith("#")))
assert rows[0] == ["scan", "time", "scan_type", "channel", "control_code", "count", "volts"]
assert len(rows) - 1 >= pages >= 2, (len(rows) - 1, pages)
for n, row in enumerate(rows[1:], 1):
    assert row[0] == str(n) and row[3:5] == ["0", "0"], row
    assert -5 <= float(row[6]) <= 5 and 0 <= float(row[5]) < 2 ** 24, row
plot = xml.dom.minidom.parse(name[:-4] + ".svg")
assert len(plot.getElementsByTagName("polyline")) == 1
print("scan: %d whole scans, %d pages shown before Esc" % (len(rows) - 1, pages))
PY
term_keys Escape
term_wait_for "Chan=" 30
term_keys Escape
term_wait_for "SERIAL COMMUNICATION  MENU" 15
# Complete as soon as the readout has ended, while the program still runs.
check_readout_files 1 || term_fail "the readout file does not read back"
term_leave_program

# A terminating signal in the middle of the readout still leaves a whole file.
start_readout
kill -TERM "$(term_pid)"
term_status >/dev/null
check_readout_files 2 || term_fail "the file of the terminated readout does not read back"

# A terminating signal during a scan: the whole scans waiting in the receive buffer are written,
# and the header says how the run ended.
start_readout
term_keys n
term_wait_for "SCANNING  CONFIGURATION"
term_keys Enter
term_wait_for "Press any key to end scan or Esc to quit immediately." 30
E2E_WAIT=15 e2e_poll two_scans || term_fail "the scan did not complete two scans"
kill -TERM "$(term_pid)"
term_status >/dev/null
python3 - "$records" <<'PY' || term_fail "the scan files of the terminated scan do not read back"
import csv, glob, os, sys
[name] = [n for n in glob.glob(sys.argv[1] + "/scan-*.csv") if "# run ended: signal" in open(n).read()]
lines = open(name, encoding="utf-8").read().splitlines()
header = [l for l in lines if l.startswith("#")]
assert "# run ended: signal 15 (SIGTERM)" in header, header
[whole] = [int(l.split(": ")[1]) for l in header if l.startswith("# whole scans: ")]
rows = list(csv.reader(l for l in lines if not l.startswith("#")))
assert whole >= 2 and len(rows) - 1 == whole, (whole, len(rows) - 1)
assert os.path.exists(name[:-4] + ".svg")
print("terminated scan: %d whole scans written" % whole)
PY
check_readout_files 3 || term_fail "the readout files do not read back"

# The directory removed under a running readout: one message on the status line, and the
# readings go on.
start_readout
rm -rf "$records"
term_wait_for "Recording stopped: readout-" 5
[ "$(term_row 25 | grep -c '^Recording stopped: readout-[0-9-]*\.csv: the file was removed$')" = 1 ] ||
    term_fail "row 25 does not hold the one message"
# t417sim counts the conversions it serves: they go on.
before=$(sim_served)
sleep 1
after=$(sim_served)
[ "$after" -gt $((before + 5)) ] || term_fail "the readout stopped: $before, then $after conversions"
kill -TERM "$(term_pid)"
term_status >/dev/null
echo "recording: ok"
