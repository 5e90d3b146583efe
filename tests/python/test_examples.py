"""The examples: dac_sweep.py measures the line of a wired module, and mypy checks the examples
against the package's stubs."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("KESTOVAN_SOURCE", Path(__file__).parents[2]))
EXAMPLES = SOURCE / "examples"


def test_dac_sweep_measures_a_slope_near_1_and_writes_its_csv_and_plot(tmp_path) -> None:
    run = subprocess.run(
        [sys.executable, str(EXAMPLES / "dac_sweep.py"), "--csv", "s.csv", "--png", "s.png"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert run.returncode == 0, run.stderr
    found = re.fullmatch(r"slope (\S+) offset (\S+) V over 50 steps\n", run.stdout)
    assert found, run.stdout
    assert abs(float(found[1]) - 1) < 0.001
    assert abs(float(found[2])) < 0.001
    rows = (tmp_path / "s.csv").read_text().splitlines()
    assert rows[0] == "set_volts,read_volts,read_spread_volts"
    assert len(rows) == 51
    assert float(rows[1].split(",")[0]) == 0.0 and float(rows[-1].split(",")[0]) == 4.9995
    assert (tmp_path / "s.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def mypy(tmp_path: Path, *files: Path) -> subprocess.CompletedProcess[str]:
    package = os.environ.get("PYTHONPATH", "")
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--config-file", str(EXAMPLES / "mypy.ini"),
         "--cache-dir", str(tmp_path / "cache"), *map(str, files)],
        env={**os.environ, "MYPYPATH": package},
        capture_output=True,
        text=True,
        timeout=300,
    )


def test_mypy_passes_the_examples_against_the_stubs(tmp_path) -> None:
    checked = mypy(tmp_path, *sorted(EXAMPLES.glob("*.py")))
    assert checked.returncode == 0, checked.stdout


def test_mypy_finds_a_misuse_through_the_stubs(tmp_path) -> None:
    misuse = tmp_path / "misuse.py"
    misuse.write_text(
        "import kestovan\n"
        "m = kestovan.open(simulate=True)\n"
        'm.read("3")\n'
        "m.scan({0: (0, 1)}, type='fast', scans=1)\n"
        "volts: float = m.set_dac(a=1.0)\n"
        "m.settings.chanel\n"
    )
    checked = mypy(tmp_path, misuse)
    assert checked.returncode == 1
    for line in (3, 4, 5, 6):
        assert f"misuse.py:{line}: error" in checked.stdout, checked.stdout
