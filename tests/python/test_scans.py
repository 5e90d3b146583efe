"""Scans: one array of a whole run, and scan streams through the reader thread."""

from __future__ import annotations

import time

import numpy as np
import pytest

import kestovan


@pytest.fixture
def module():
    with kestovan.open(simulate=True) as m:
        m.configure(rate=1000)
        yield m


def test_a_scan_returns_every_reading_of_its_scans(module) -> None:
    scans = module.scan({0: (0, 2), 3: (5, 5)}, interval=0.2, scans=3)
    assert scans.dtype == kestovan.SCAN_DTYPE
    assert list(scans["scan"]) == [1] * 4 + [2] * 4 + [3] * 4
    assert list(scans["channel"][:4]) == [0, 0, 0, 3]
    assert list(scans["code"][:4]) == [0, 1, 2, 5]
    # Each channel's level moves by 0.05 V a control code.
    assert np.allclose(scans["volts"][:4], [0.0125, 0.0625, 0.1125, 2.75], atol=1e-4)
    step = np.diff(np.unique(scans["time"]))
    assert (step == step[0]).all() and abs(step[0] / np.timedelta64(1, "s") - 0.2) < 0.001
    # The next live call brings the module back.
    assert len(module.read(2)) == 2


def test_a_self_calibration_scan_carries_its_calibration_readings(module) -> None:
    scans = module.scan({2: (0, 0)}, type="self-calibration", interval=0.5, scans=2)
    assert list(scans["channel"][:3]) == [7, 6, 2]
    assert abs(scans["volts"][1] - 5.0) < 1e-4 and abs(scans["volts"][0]) < 1e-4


def test_a_single_channel_scan_and_a_scan_for_a_time(module) -> None:
    scans = module.scan({4: 3}, type="single", interval=0.05, duration=1.0)
    assert 15 <= len(scans) <= 22
    assert (scans["channel"] == 4).all() and (scans["code"] == 3).all()


@pytest.mark.parametrize(
    "codes, options, named",
    [
        ({}, {}, "codes"),
        ({6: (0, 0)}, {}, "channel 6"),
        ({0: (3, 1)}, {}, "start code"),
        ({0: (0, 0), 1: 2}, {"type": "single"}, "Single Channel"),
        ({0: (0, 0)}, {"type": "fast"}, "type"),
        ({0: (0, 0)}, {"interval": 0.001}, "interval"),
        ({0: (0, 0)}, {}, "scans or duration"),
    ],
)
def test_a_scan_it_cannot_run_raises_value_error(module, codes, options, named) -> None:
    with pytest.raises(ValueError, match=named):
        if named == "scans or duration":
            module.scan(codes, **options)
        else:
            module.scan(codes, scans=1, **options)


def test_700_streamed_scans_to_a_slow_loop_lose_none(module) -> None:
    numbers = []
    with module.scan_stream({2: 1}, type="single", interval=0.005) as stream:
        for scan in stream:
            numbers.append(int(scan["scan"][0]))
            assert abs(scan["volts"][0] - 1.05) < 1e-4
            if len(numbers) == 700:
                break
            time.sleep(0.008)  # slower than the module: the reader thread keeps up for us
    assert numbers == list(range(1, 701))


def test_a_loop_further_behind_than_its_backlog_overruns_keeping_the_scans(module) -> None:
    taken = []
    with pytest.raises(kestovan.OverrunError) as raised:
        for scan in module.scan_stream({2: 1}, type="single", interval=0.01, backlog=20):
            taken.append(int(scan["scan"][0]))
            time.sleep(0.5)
    data = raised.value.data
    assert data.dtype == kestovan.SCAN_DTYPE
    assert len(data) > 20
    assert list(data["scan"]) == list(range(len(taken) + 1, len(taken) + 1 + len(data)))
    assert not module.closed
    assert len(module.read(2)) == 2


def test_no_other_call_while_a_stream_runs_and_a_loop_left_stops_the_run(module) -> None:
    stream = module.scan_stream({0: (0, 0)}, interval=0.1)
    next(stream)
    with pytest.raises(RuntimeError, match="scan stream"):
        module.read(1)
    del stream  # the loop is left: the run stops by itself
    assert len(module.read(2)) == 2
