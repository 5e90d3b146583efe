"""Failures of the module and the port against t417sim on a pseudo-terminal, as the package
raises them: the kind, the report, and the module closed after its reset."""

from __future__ import annotations

import threading
import time

import pytest

import kestovan


def test_a_silent_module_times_out_after_the_sign_on_attempts(t417sim) -> None:
    sim = t417sim("--silent")
    start = time.monotonic()
    with pytest.raises(kestovan.ModuleTimeout) as raised:
        kestovan.open(sim.device)
    assert 15 < time.monotonic() - start < 30
    assert raised.value.message == "can't sign on"
    assert "can't sign on" in str(raised.value)
    assert isinstance(raised.value, TimeoutError)


def test_a_wrong_token_is_a_module_error_with_the_report(t417sim) -> None:
    sim = t417sim("--wrong-token")
    with pytest.raises(kestovan.ModuleError) as raised:
        kestovan.open(sim.device)
    error = raised.value
    assert not isinstance(error, kestovan.ModuleTimeout)
    assert error.message == "version command failure"
    assert str(error) == error.report
    # The report as the commands write it: the message, its time, the bytes still waiting (the
    # version byte behind the wrong token).
    assert " at " in error.report and "byte  1 = 23" in error.report


def test_a_busy_port_fails_at_once_naming_the_cause(t417sim) -> None:
    sim = t417sim()
    with kestovan.open(sim.device) as first:
        start = time.monotonic()
        with pytest.raises(kestovan.PortError) as raised:
            kestovan.open(sim.device)
        assert time.monotonic() - start < 2
        assert "in use by another program" in str(raised.value)
        assert isinstance(raised.value, OSError)
        assert len(first.read(2)) == 2


def test_a_missing_port_fails_at_once(tmp_path) -> None:
    start = time.monotonic()
    with pytest.raises(kestovan.PortError, match="no such device"):
        kestovan.open(str(tmp_path / "ttyUSB9"))
    assert time.monotonic() - start < 2


def test_the_module_gone_during_read_is_a_port_error_and_closes(t417sim) -> None:
    sim = t417sim()
    m = kestovan.open(sim.device)
    m.configure(channel=2, rate=1000)
    threading.Timer(1.0, sim.stop).start()
    with pytest.raises(kestovan.PortError, match="Serial port failure"):
        m.read(100000)
    assert m.closed


def test_the_module_gone_during_a_scan_stream_is_a_port_error(t417sim) -> None:
    sim = t417sim()
    m = kestovan.open(sim.device)
    m.configure(rate=1000)
    scans = 0
    with pytest.raises(kestovan.PortError):
        with m.scan_stream({0: (0, 1)}, interval=0.1) as stream:
            for _ in stream:
                scans += 1
                if scans == 5:
                    sim.stop()
    assert scans >= 5
    assert m.closed


def test_a_bad_framing_byte_is_a_module_error(t417sim) -> None:
    sim = t417sim("--bad-scan-framing")
    with kestovan.open(sim.device) as m:
        m.configure(rate=1000)
        with pytest.raises(kestovan.ModuleError, match="Scan framing failure"):
            m.scan({0: (0, 1)}, interval=0.1, scans=5)
        assert m.closed


def test_a_bad_checksum_fails_the_readings_it_covers(t417sim) -> None:
    sim = t417sim("--bad-checksum")
    m = kestovan.open(sim.device)
    with pytest.raises(kestovan.ModuleError) as raised:
        m.read(3)
    assert raised.value.message == "Checksum error"
    assert m.closed
