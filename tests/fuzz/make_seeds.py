#!/usr/bin/env python3
"""Writes the committed seed inputs of the fuzz targets into tests/fuzz/corpus/<target>/.

A handful per target, each a path the fuzzer would take long to find on its own. The program
target's inputs follow the event format described at the top of program_fuzzer.cpp; change
both together. Run it from anywhere: python3 tests/fuzz/make_seeds.py
"""
import pathlib
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent

FIRST_START = (b'0,135,161,7,0,0\r\n0,0,"COM1:",512,1,0,1,10.00064,128\r\n0,0,0,0,0,0\r\n0\r\n'
               b"0,0,0,1,0,0\r\n")


def configuration_file():
    return {
        "first_start": FIRST_START,
        "one_line": FIRST_START.replace(b"\r\n", b","),
        "ends_early": FIRST_START[:40],
        "out_of_range": b'0,0,0,9,300,20\r\n4,9,"COM3:",0,3,2,300,0,7\r\n'
        b"255,16,241,0,-1,1\r\n200\r\n256,-1,0,1E300,5,300\r\n",
        "every_field_set": b'29,144,20,5,3,15\r\n8,5,"COM2:",32767,32768,1,128,105,0\r\n'
        b"18,35,16,255,0,15\r\n95\r\n255,255,255,3386.0112,2,255\r\n",
    }


def number_entry():
    # First byte: type (0 integer, 1 single, 2 double) + 3 * style (0 ask, 1 ask_inline, 2 plain).
    return {
        "integer": b"\x00" + b"123",
        "integer_overflow": b"\x03" + b"32768",
        "single_exponent": b"\x01" + b" -1.5E3 ",
        "double_d": b"\x05" + b".5D-3",
        "letters_and_keys": b"\x08" + b"12a\x08\x08\x1b7\x00H9",
    }


def number_format():
    def single(value, shape, commas=0, around=b""):
        return (b"\x00" + struct.pack("<f", value) + bytes([shape]) + struct.pack("<H", commas)
                + around)

    def double(value, shape, commas=0, extra=0, around=b""):
        return (b"\x01" + struct.pack("<d", value) + bytes([shape]) + struct.pack("<H", commas)
                + bytes([extra]) + around)

    # shape: bit 0 raw mask; bits 1-4 "#" before the point; bits 5-7 decimals.
    return {
        "volts": single(-1.2345678, 3 << 1 | 6 << 5, 0, b"\x03   V"),
        "count_with_commas": single(1234567.0, 8 << 1, 0b100100, b"\x01 x"),
        "too_wide": double(123456.789, 2 << 1 | 2 << 5, 0, 3, b"\x02ab"),
        "raw_mask": b"\x00" + struct.pack("<f", 0.5) + b"\x01" + b"  ###.######",
        "integer": b"\x02" + struct.pack("<i", -32768),
    }


# The program target's events: head byte = kind << 4 | delay index.
DELAYS = [0, 0.001, 0.005, 0.02, 0.055, 0.1, 0.25, 0.5, 1.0, 2.0, 3.0, 5.0, 10.0, 21., 45., 120.]
KEYS = ["\r", "\x1b", " ", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C",
        "D", "E", "F", "G", "K", "M", "N", "O", "P", "Q", "R", "S", "U", "W", "Y", "Z"]
NUMBERS = ["0", "1", "2", "3", "5", "7", "10", "15", "16", "50", "100", "255", "256", "1000",
           "32767", "32768", "-1", "-5", "-32768", "2.5", ".5", ".2", "1E30", "1D3", "9600",
           "19531", "3386", "99999999", "0.0001", "abc", "", "4.99"]


ODD_VALUES = ["-1", "0", "1", "2", "7", "8", "15", "16", "17", "128", "255", "256", "32767",
              "-32768", "65535", "7.5", "-0", ".001", "1E30", "-1E30", "1E-30", "3386", "3387",
              "99999", "105", "19532", '"COM2:"', '""',
              '"COM1: a name longer than the menu row has room for"', "x", ""]


def delay_index(seconds):
    return min(range(len(DELAYS)), key=lambda i: abs(DELAYS[i] - seconds))


def key(k, after=0.1):
    return bytes([0 << 4 | delay_index(after), KEYS.index(k)])


def number(text, after=0.1):
    return bytes([7 << 4 | delay_index(after), NUMBERS.index(text)])


def fault(which, count=0, after=0.1):
    return bytes([8 << 4 | delay_index(after), count << 4 | which])


def line_bytes(values, after=0.1):
    return bytes([9 << 4 | delay_index(after), len(values) - 1]) + bytes(values)


def pause(seconds):
    return bytes([11 << 4 | delay_index(seconds)])


def setup(file_index, time_index=0, odd=(), record=False):
    """odd: up to three (position in the record, replacement) pairs."""
    replaced = b"".join(bytes([at, ODD_VALUES.index(value)]) for at, value in odd)
    return bytes([record << 7 | len(odd) << 5 | time_index << 3 | file_index]) + replaced


def program():
    signed_on = key(" ") + key("\r") + pause(10) + pause(3)
    return {
        "serial_menu": setup(0) + key(" ") + key("1") + key("2") + key("3") + number("100")
        + key("\x1b") + key("Y") + key("N"),
        "serial_check": setup(1) + key("4") + pause(45) + pause(10),
        "live_readout_recorded": setup(1, record=True) + signed_on + key(" ") + key("G")
        + key("W") + key("P") + key("B", 2) + key("B", 2) + key("C") + number("3") + key("A")
        + key("\x1b", 2),
        "command_menu_and_dac": setup(2) + signed_on + pause(10) + key("M", 1) + key("D", 1)
        + key("K", 1) + key("U", 1) + number("255") + key("R", 1) + number("50") + key("Z", 1)
        + key("1", 1) + number("2.5") + key("\x1b", 1) + key("\r", 1),
        "scan_run_recorded": setup(3, record=True) + signed_on + key("N", 1) + key("\r", 1)
        + pause(10) + key(" ", 1) + key(" ", 1) + key(" ", 1) + key(" ", 1),
        "scan_edit": setup(4) + signed_on + key("N", 1) + key("0", 1) + number("2")
        + number("5") + key("6", 1) + number("1") + key("7", 1) + key("\r", 1) + pause(5)
        + key(" ", 1) + key(" ", 2) + key(" ", 2),
        "faults": setup(1) + signed_on + fault(6, 2, 1) + pause(3) + key("Q", 1) + key(" ")
        + key("\r") + pause(5) + line_bytes([129, 0, 0]) + pause(2) + key("Q", 1),
        "odd_file_values": setup(3, 0, [(13, "1E-30"), (9, "32767"), (16, "256")]) + signed_on
        + key("N", 1) + key("6", 1) + number("5") + key("\r", 1) + pause(21) + key(" ", 1),
        "midnight_scan": setup(5, 1) + signed_on + key("N", 1) + key("\r", 1) + pause(45)
        + key(" ", 1) + key(" ", 1),
    }


def write(target, seeds):
    folder = HERE / "corpus" / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, content in seeds.items():
        (folder / name).write_bytes(content)


write("configuration_file", configuration_file())
write("number_entry", number_entry())
write("number_format", number_format())
write("program", program())
