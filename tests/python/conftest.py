"""What the tests of the Python module share: the built package on the path (PYTHONPATH, set
by CTest), t417sim on a pseudo-terminal, and a child Python that runs a script."""

from __future__ import annotations

import os
import subprocess
import sys
from collections.abc import Iterator

import pytest

T417SIM = os.environ.get("KESTOVAN_T417SIM", "")


class Simulator:
    """A t417sim serving on a pseudo-terminal of its own; `device` is the path to open."""

    def __init__(self, *switches: str) -> None:
        self.process = subprocess.Popen(
            [T417SIM, *switches], stdout=subprocess.PIPE, text=True
        )
        assert self.process.stdout is not None
        self.device = self.process.stdout.readline().strip()
        assert self.device.startswith("/dev/"), self.device

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


@pytest.fixture
def t417sim() -> Iterator[type[Simulator]]:
    """Starts simulators with the given switches; each is stopped at the end of the test."""
    started: list[Simulator] = []

    class Started(Simulator):
        def __init__(self, *switches: str) -> None:
            super().__init__(*switches)
            started.append(self)

    if not T417SIM:
        pytest.skip("KESTOVAN_T417SIM names no t417sim")
    yield Started
    for simulator in started:
        simulator.stop()


def child(script: str) -> subprocess.Popen[str]:
    """A Python of its own running `script`, with this one's path to the package."""
    return subprocess.Popen(
        [sys.executable, "-c", script],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
