"""Sweep DAC output A over 0-5 V and read back the input wired to it.

Steps output A through 0 to 5 V (50 steps), takes 20 readings of the input at each step, writes
a CSV file of the set and read volts and a PNG plot of the one against the other, and prints the
line fitted through them: its slope (1 for a perfect wire) and offset.

Without --port it runs on the simulated module with input 2 wired to DAC A. With a real module,
wire DAC A to the input you name with --channel.

    python3 examples/dac_sweep.py
    python3 examples/dac_sweep.py --port /dev/ttyUSB0 --channel 0 --csv sweep.csv --png sweep.png
"""

from __future__ import annotations

import argparse
import csv
from collections.abc import Sequence
from typing import Any, Optional, Union

import matplotlib

matplotlib.use("Agg")  # files only: no window
import matplotlib.pyplot as plt
import numpy as np

import kestovan


def sweep(
    m: kestovan.Module, steps: int, readings: int
) -> tuple[list[float], list[float], list[float]]:
    """Set volts on DAC A step by step; the volts held, and the mean and spread of the readings."""
    held, means, spreads = [], [], []
    for volts in np.linspace(0.0, 5.0, steps):
        a, _ = m.set_dac(a=float(volts))
        assert a is not None
        taken = m.read(readings)["volts"]
        held.append(a)
        means.append(float(taken.mean()))
        spreads.append(float(taken.std()))
    return held, means, spreads


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", help="the module's device; default: the simulated module")
    parser.add_argument("--channel", type=int, default=2, help="the input wired to DAC A")
    parser.add_argument("--steps", type=int, default=50)
    parser.add_argument("--readings", type=int, default=20, help="readings per step")
    parser.add_argument("--csv", default="dac_sweep.csv")
    parser.add_argument("--png", default="dac_sweep.png")
    args = parser.parse_args(argv)

    simulate: Union[bool, dict[str, Any]] = False
    if args.port is None:
        simulate = {"wire": {"A": args.channel}}
    with kestovan.open(args.port, simulate=simulate) as m:
        m.configure(channel=args.channel, rate=1000, averaging=1)
        held, means, spreads = sweep(m, args.steps, args.readings)

    slope, offset = np.polyfit(held, means, 1)
    with open(args.csv, "w", newline="") as out:
        rows = csv.writer(out)
        rows.writerow(["set_volts", "read_volts", "read_spread_volts"])
        rows.writerows(zip(held, means, spreads))

    figure, axes = plt.subplots(figsize=(6, 4.5))
    axes.plot(held, means, "o", markersize=3, label="mean of the readings")
    axes.plot(held, np.polyval([slope, offset], held), "-", linewidth=1,
              label=f"fit: {slope:.5f} x + {offset:.5f} V")
    axes.set_xlabel("DAC A set (V)")
    axes.set_ylabel(f"input {args.channel} read (V)")
    axes.set_title(f"DAC A against input {args.channel}, {args.readings} readings a step")
    axes.legend()
    axes.grid(True)
    figure.savefig(args.png, dpi=100)

    print(f"slope {slope:.6f} offset {offset:.6f} V over {args.steps} steps")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
