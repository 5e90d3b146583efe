"""Compares what `kestovan read|scan --mqtt` published with the CSV rows of the same run: every
row once, in order, its values the same to the digit. The messages are mosquitto_sub's JSON
lines (-F %j).

  check_published.py readout CSV MESSAGES MODULE_ID
  check_published.py scan CSV MESSAGES MODULE_ID

A readings message holds at most 500 lines; a scans message holds one whole scan.
"""

import csv
import datetime
import json
import sys


def fail(message):
    sys.exit("check_published: %s" % message)


def csv_rows(path):
    lines = [line for line in open(path, encoding="utf-8").read().splitlines()
             if not line.startswith("#")]
    return list(csv.DictReader(lines))


def nanoseconds(iso):
    # "2026-12-12T09:05:03.042+01:00": Python reads the offset; milliseconds are exact.
    t = datetime.datetime.fromisoformat(iso)
    seconds = int((t - datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)).total_seconds())
    return seconds * 10**9 + t.microsecond * 1000


def messages_on(path, topic):
    found = []
    for line in open(path, encoding="utf-8"):
        message = json.loads(line)
        if message["topic"] == topic:
            found.append(message["payload"])
    return found


def main():
    kind, csv_path, messages_path, module = sys.argv[1:5]
    rows = csv_rows(csv_path)
    if not rows:
        fail("%s holds no rows" % csv_path)
    topic = "kestovan/%s/%s" % (module, "readings" if kind == "readout" else "scans")
    payloads = messages_on(messages_path, topic)
    lines = []
    for payload in payloads:
        if not payload.endswith("\n"):
            fail("a message does not end with a line end: %r" % payload[-40:])
        message_lines = payload.splitlines()
        if kind == "readout" and len(message_lines) > 500:
            fail("a message of %d lines" % len(message_lines))
        if kind == "scan" and len({l.split(" scan=")[1].split(",")[0] for l in message_lines}) != 1:
            fail("a message holds more than one scan: %r" % payload[:200])
        lines += message_lines
    expected = []
    for row in rows:
        ns = nanoseconds(row["time"])
        if kind == "readout":
            expected.append("kestovan,module=%s,channel=%s count=%si,volts=%s %d" % (
                module, row["channel"], row["count"], row["volts"], ns))
        else:
            tags = "channel=%s" % row["channel"]
            if row["control_code"]:
                tags += ",code=%s" % row["control_code"]
            expected.append("kestovan_scan,module=%s,%s scan=%si,count=%si,volts=%s %d" % (
                module, tags, row["scan"], row["count"], row["volts"], ns))
    if lines != expected:
        for n, (got, want) in enumerate(zip(lines, expected)):
            if got != want:
                fail("line %d: published %r, the row says %r" % (n + 1, got, want))
        fail("%d lines published, %d rows written" % (len(lines), len(expected)))


main()
