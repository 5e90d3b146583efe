"""The Python module's side of bench/python.sh (not a test).

    python_bench.py read DEVICE CONFIG     m.read(1000) back to back until killed; prints
                                           "reading" once the first block is in
    python_bench.py sweep DEVICE CONFIG    DAC A over 0-5 V in 50 steps, m.read(20) at each;
                                           prints "sweep SECONDS readings N" (the open not
                                           counted)
"""

from __future__ import annotations

import sys
import time

import numpy as np

import kestovan


def main() -> int:
    what, device, config = sys.argv[1:4]
    m = kestovan.open(device, config=config)
    if what == "read":
        m.read(1000)
        print("reading", flush=True)
        while True:
            m.read(1000)
    start = time.monotonic()
    taken = 0
    for volts in np.linspace(0.0, 5.0, 50):
        m.set_dac(a=float(volts))
        taken += len(m.read(20))
    print(f"sweep {time.monotonic() - start:.3f} readings {taken}", flush=True)
    m.close()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
