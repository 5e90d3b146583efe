"""Reads back a file of rows that `kestovan read` or `kestovan scan` wrote, as a script would:
the '#' header block first, then CSV with Python's csv module. Exits non-zero naming the fault.

  check_rows.py readout FILE [--rows N] [--channel C] [--end TEXT] [--trace SENT] [--cut]
  check_rows.py scan FILE --codes CH=START-END[,CH=START-END...] [--scans N] [--end TEXT]
                [--trace SENT]

Every file must end at a whole row (its last byte a line end, every row with all its fields),
and its last line is the '#' line that says how the run ended ("# end TIME: ..."), holding TEXT
when --end is given (with --cut the file may end without it: its reader never took the last
rows). Other '#' lines may stand among the rows (readings discarded); they are
not rows. Without --rows or --scans at least one row must be there; a scan file holds whole
scans only, numbered from 1, each with one row per control code of --codes (CH=CODE for a Single
Channel scan), in order.

With --trace, SENT is what `t417sim --trace-sent` wrote: every byte the module sent, those the
line lost marked. Each row's count must then be the module's own reading: a readout's rows are
conversion replies of the module, in order; a scan file's rows are the module's scan stream,
framing bytes and all, every reading in order with none left out between the first row and the
last, and no byte of it lost on the line.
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


def word_bytes():
    """Bytes per reading on the wire, from the header's word bits."""
    for line in open(ARGS.file, encoding="utf-8"):
        if line.startswith("# word bits: "):
            return int(line.split(":")[1]) // 8
    fail("no '# word bits' line in the header")


def module_stream():
    """The bytes the module sent, in order, and the set of their places the line lost."""
    sent, lost = bytearray(), set()
    for line in open(ARGS.trace, encoding="utf-8"):
        fields = line.split()
        if len(fields) > 2 and fields[2] == "lost":
            lost.add(len(sent))
        sent.append(int(fields[1]))
    return bytes(sent), lost


def reading_bytes(row, width):
    return int(row["count"]).to_bytes(width, "little")


def check_scan_against_module(rows):
    """The rows, with their scans' framing bytes, stand in the module's stream as one piece."""
    width = word_bytes()
    pieces = []  # the bytes of each row, with the framing bytes before and after a scan
    for n, row in enumerate(rows):
        framed = row["scan_type"] != "Single Channel"
        first = n == 0 or rows[n - 1]["scan"] != row["scan"]
        last = n == len(rows) - 1 or rows[n + 1]["scan"] != row["scan"]
        piece = (b"\xf0" if framed and first else b"") + reading_bytes(row, width)
        pieces.append(piece + (b"\x0f" if framed and last else b""))
    sent, lost = module_stream()
    whole = b"".join(pieces)
    at = sent.find(whole)
    if at < 0:
        # The longest run of rows from the first that the module sent as one piece.
        good, bad = 0, len(pieces)
        while bad - good > 1:
            middle = (good + bad) // 2
            if sent.find(b"".join(pieces[:middle])) >= 0:
                good = middle
            else:
                bad = middle
        row = rows[bad - 1]
        fail("row %d (scan %s, count %s) is not the module's next reading: %d rows before it are"
             % (bad, row["scan"], row["count"], good))
    gone = [place for place in range(at, at + len(whole)) if place in lost]
    if gone:
        fail("%d bytes of the rows' stretch of the stream were lost on the line" % len(gone))
    print("%s: every row is the module's reading, %d bytes of its stream in order"
          % (ARGS.file, len(whole)))


def check_readout_against_module(rows):
    """Each row's count is a conversion reply of the module, the rows in the order it sent them."""
    width = word_bytes()
    sent, _ = module_stream()
    at = 0
    for n, row in enumerate(rows, 1):
        reply = bytes([129]) + reading_bytes(row, width)
        found = sent.find(reply, at)
        if found < 0:
            fail("row %d (count %s) is not a reply of the module after row %d's"
                 % (n, row["count"], n - 1))
        at = found + len(reply)
    print("%s: every row is a reading the module sent, in order" % ARGS.file)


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
    if not ARGS.cut and not end.startswith("# end "):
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
    if ARGS.trace:
        check_readout_against_module(rows)
    print("%s: %d readings" % (ARGS.file, len(rows)))


def scan_layout(codes):
    layout = []
    for part in codes.split(","):
        channel, span = part.split("=")
        start, _, end = span.partition("-")
        end = end or start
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
    if ARGS.trace:
        check_scan_against_module(rows)
    print("%s: %d scans of %d readings" % (ARGS.file, scans, len(layout)))


parser = argparse.ArgumentParser()
parser.add_argument("kind", choices=["readout", "scan"])
parser.add_argument("file")
parser.add_argument("--rows", type=int)
parser.add_argument("--channel", type=int)
parser.add_argument("--codes")
parser.add_argument("--scans", type=int)
parser.add_argument("--end")
parser.add_argument("--trace")
# A file whose reader never took its last rows ends at a whole row without the end line.
parser.add_argument("--cut", action="store_true")
ARGS = parser.parse_args()
if ARGS.kind == "readout":
    check_readout()
else:
    check_scan()
