"""Reads back a file of rows that `kestovan read` or `kestovan scan` wrote, as a script would:
the '#' header block first, then CSV with Python's csv module. Exits non-zero naming the fault.

  check_rows.py readout FILE [--rows N] [--channel C] [--end TEXT]
  check_rows.py scan FILE --codes CH=START-END[,CH=START-END...] [--scans N] [--end TEXT]

Every file must end at a whole row (its last byte a line end, every row with all its fields),
and its last line is the '#' line that says how the run ended ("# end TIME: ..."), holding TEXT
when --end is given. Other '#' lines may stand among the rows (readings discarded); they are
not rows. Without --rows or --scans at least one row must be there; a scan file holds whole
scans only, numbered from 1, each with one row per control code of --codes, in order.
"""

import argparse
import csv
import sys

READOUT_COLUMNS = [
    "time", "channel", "count", "volts", "max_min_volts", "resolution_bits", "gain", "polarity",
    "word_bits", "sample_rate_hz", "averaging", "dac_enabled",
]
SCAN_COLUMNS = ["scan", "time", "scan_type", "channel", "control_code", "count", "volts"]
HIGHEST_COUNT = 2**24 - 1


def fail(message):
    sys.exit("check_rows: %s: %s" % (ARGS.file, message))


def read_rows(columns):
    text = open(ARGS.file, encoding="utf-8").read()
    if not text.endswith("\n"):
        fail("does not end with a line end: ...%r" % text[-40:])
    lines = text.splitlines()
    header = 0
    while header < len(lines) and lines[header].startswith("#"):
        header += 1
    if header == 0:
        fail("no '#' header block")
    end = lines[-1]
    if not end.startswith("# end "):
        fail("the last line says not how the run ended: %r" % end)
    if ARGS.end is not None and ARGS.end not in end:
        fail("the last line %r holds no %r" % (end, ARGS.end))
    rows = list(csv.reader(line for line in lines[header:] if not line.startswith("#")))
    if not rows or rows[0] != columns:
        fail("columns %s" % (rows[0] if rows else "missing"))
    for n, row in enumerate(rows[1:], 1):
        if len(row) != len(columns):
            fail("row %d has %d fields: %s" % (n, len(row), row))
    return [dict(zip(columns, row)) for row in rows[1:]]


def check_reading(row):
    count = int(row["count"])
    if not 0 <= count <= HIGHEST_COUNT:
        fail("count %d" % count)
    float(row["volts"])


def check_readout():
    rows = read_rows(READOUT_COLUMNS)
    if ARGS.rows is not None and len(rows) != ARGS.rows:
        fail("%d rows, expected %d" % (len(rows), ARGS.rows))
    if not rows:
        fail("no rows")
    for row in rows:
        check_reading(row)
        for name in ("max_min_volts", "sample_rate_hz"):
            float(row[name])
        if ARGS.channel is not None and int(row["channel"]) != ARGS.channel:
            fail("channel %s, expected %d" % (row["channel"], ARGS.channel))
    print("%s: %d readings" % (ARGS.file, len(rows)))


def scan_layout(codes):
    layout = []
    for part in codes.split(","):
        channel, span = part.split("=")
        start, end = span.split("-")
        layout += [(int(channel), code) for code in range(int(start), int(end) + 1)]
    return layout


def check_scan():
    rows = read_rows(SCAN_COLUMNS)
    layout = scan_layout(ARGS.codes)
    if len(rows) % len(layout):
        fail("%d rows: not whole scans of %d" % (len(rows), len(layout)))
    scans = len(rows) // len(layout)
    if ARGS.scans is not None and scans != ARGS.scans:
        fail("%d scans, expected %d" % (scans, ARGS.scans))
    if not scans:
        fail("no scans")
    for n, row in enumerate(rows):
        got = (int(row["scan"]), (int(row["channel"]), int(row["control_code"])))
        expected = (n // len(layout) + 1, layout[n % len(layout)])
        if got != expected:
            fail("row %d is scan %d, channel and code %s; expected scan %d, %s"
                 % (n + 1, got[0], got[1], expected[0], expected[1]))
        check_reading(row)
    print("%s: %d scans of %d readings" % (ARGS.file, scans, len(layout)))


parser = argparse.ArgumentParser()
parser.add_argument("kind", choices=["readout", "scan"])
parser.add_argument("file")
parser.add_argument("--rows", type=int)
parser.add_argument("--channel", type=int)
parser.add_argument("--codes")
parser.add_argument("--scans", type=int)
parser.add_argument("--end")
ARGS = parser.parse_args()
if ARGS.kind == "readout":
    check_readout()
else:
    check_scan()
