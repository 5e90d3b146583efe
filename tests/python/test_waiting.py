"""How the module's calls wait: the GIL released, Ctrl-C within 0.2 s with the module still
usable, one thread at a time."""

from __future__ import annotations

import signal
import threading
import time

import pytest

import kestovan
from conftest import child


def test_other_threads_run_while_a_read_waits() -> None:
    with kestovan.open(simulate=True) as m:
        m.configure(channel=2, rate=100)
        counted = 0
        done = threading.Event()

        def count() -> None:
            nonlocal counted
            while not done.is_set():
                counted += 1

        counter = threading.Thread(target=count)
        counter.start()
        before = counted
        readings = m.read(duration=1.0)
        during = counted - before
        done.set()
        counter.join()
        assert len(readings) > 50
        # A thread that only counts gets most of a second: hundreds of thousands of steps. With
        # the GIL held by the read it would get none.
        assert during > 100_000


def test_a_call_from_a_second_thread_while_one_runs_raises_runtime_error() -> None:
    with kestovan.open(simulate=True) as m:
        m.configure(channel=2, rate=100)
        failure: list[BaseException] = []

        def second() -> None:
            time.sleep(0.3)
            try:
                m.read(1)
            except BaseException as e:
                failure.append(e)

        other = threading.Thread(target=second)
        other.start()
        assert len(m.read(duration=1.0)) > 50
        other.join()
        assert len(failure) == 1 and isinstance(failure[0], RuntimeError)
        assert "one call at a time" in str(failure[0])
        assert len(m.read(2)) == 2


INTERRUPTED = """
import sys, time
import kestovan
m = kestovan.open(simulate=True)
m.configure(channel=2, rate=1000)
print("ready", flush=True)
try:
    {call}
except KeyboardInterrupt:
    print("interrupted", flush=True)
print("usable", len(m.read(3)), m.closed, flush=True)
m.close()
"""


@pytest.mark.parametrize(
    "call",
    [
        "m.read(1000000)",
        "m.read(duration=1e6)",
        "m.scan({0: (0, 3)}, interval=0.2, scans=100000)",
        "[s for s in m.scan_stream({0: (0, 3)}, interval=0.2)]",
    ],
)
def test_ctrl_c_raises_keyboard_interrupt_within_0_2_s_and_the_module_goes_on(call) -> None:
    process = child(INTERRUPTED.format(call=call))
    assert process.stdout is not None
    assert process.stdout.readline() == "ready\n"
    time.sleep(1.5)  # well into the call (a scan's start takes about a second)
    sent = time.monotonic()
    process.send_signal(signal.SIGINT)
    line = process.stdout.readline()
    elapsed = time.monotonic() - sent
    assert line == "interrupted\n", process.stderr.read() if process.stderr else ""
    assert elapsed < 0.2
    assert process.stdout.readline() == "usable 3 False\n"
    assert process.wait(timeout=30) == 0


def test_a_signal_handler_that_does_not_raise_lets_the_read_go_on() -> None:
    script = """
import os, signal, threading
import kestovan
seen = []
signal.signal(signal.SIGUSR1, lambda number, frame: seen.append(number))
m = kestovan.open(simulate=True)
m.configure(channel=2, rate=1000)
threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGUSR1)).start()
print(len(m.read(200)), seen == [signal.SIGUSR1], flush=True)
m.close()
"""
    process = child(script)
    out, err = process.communicate(timeout=60)
    assert out == "200 True\n", err
