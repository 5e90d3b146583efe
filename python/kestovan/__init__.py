"""Operate a T417 serial data-acquisition module from Python.

A :class:`Module` is one session with the module: :func:`open` signs on and enters live
operation, as ``kestovan read`` does; its methods set the converter, read the selected input,
drive the two DAC outputs and the digital I/O, and run scans; closing it leaves the module as
every ``kestovan`` command leaves it (the master reset)::

    import kestovan

    with kestovan.open("/dev/ttyUSB0") as m:
        m.configure(channel=2, rate=100, averaging=1)
        m.set_dac(a=1.25)
        readings = m.read(20)               # numpy array of kestovan.READING_DTYPE
        print(readings["volts"].mean())

Data come as numpy structured arrays; ``pandas.DataFrame(array)`` gives the obvious frame.

``READING_DTYPE``
    ``time`` (``datetime64[ns]``, UTC, when the reply's last byte arrived), ``channel`` (``u1``,
    0-7), ``count`` (``u4``, the converter's count) and ``volts`` (``f8``, V, the value the screens
    and the CSV files of ``kestovan`` show).
``SCAN_DTYPE``
    ``scan`` (``u4``, from 1), ``time`` (``datetime64[ns]``, UTC: the scan's time as the record
    files give it, the run's start plus (scan - 1) intervals), ``channel`` (``u1``, 0-5; 7 and 6
    for the offset and full-scale calibration readings of a Self-Calibration scan), ``code``
    (``u1``, the control code 0-15; 0 on calibration readings), ``count`` (``u4``) and ``volts``
    (``f8``, V).

Every wait on the module releases the GIL, so other Python threads run meanwhile. Ctrl-C (or
any signal whose Python handler raises) during a call stops what runs as a stop does (a pending
conversion withdrawn, a scan cut short) and raises within 0.2 s; the module stays open. One
thread at a time: a call from a second thread while one runs raises RuntimeError.

Failures raise :class:`Error` or one of its kinds; a bad argument raises ValueError (or
TypeError) before anything is sent. After a failure of the module or the port the module has had
the reset and is closed: open it again to go on.
"""

from __future__ import annotations

import builtins
import os
import shlex
import stat
from collections.abc import Iterator, Mapping
from dataclasses import dataclass
from typing import Any, Optional, Union

import numpy as np

from . import _kestovan

__all__ = [
    "__version__",
    "READING_DTYPE",
    "SCAN_DTYPE",
    "Error",
    "PortError",
    "ModuleError",
    "ModuleTimeout",
    "OverrunError",
    "Settings",
    "Module",
    "ScanStream",
    "open",
]

#: The version of the package, the same as ``kestovan --version``.
__version__: str = _kestovan.__version__

#: One reading: time (UTC), channel, count, volts. See the package's documentation.
READING_DTYPE = np.dtype(
    [("time", "datetime64[ns]"), ("channel", "u1"), ("count", "u4"), ("volts", "f8")],
    align=True,
)
#: One reading of a scan: scan number, time (UTC), channel, control code, count, volts.
SCAN_DTYPE = np.dtype(
    [
        ("scan", "u4"),
        ("time", "datetime64[ns]"),
        ("channel", "u1"),
        ("code", "u1"),
        ("count", "u4"),
        ("volts", "f8"),
    ],
    align=True,
)


class Error(Exception):
    """The base of every failure of the module or its port."""


class PortError(Error, OSError):
    """The serial port is missing, busy (in use by another program), forbidden, or failed.

    ``str(e)`` and ``e.report`` hold the error report, which names the port, its device and
    the cause; ``e.message`` its first line's message.
    """

    report: str = ""
    message: str = ""


class ModuleError(Error):
    """The module answered wrongly: a wrong token, a failed checksum, a scan's framing.

    ``str(e)`` and ``e.report`` hold the error report as the ``kestovan`` commands write it:
    the message, its time and the bytes still waiting from the module; ``e.message`` is the
    message alone (such as ``"Checksum error"``).
    """

    report: str = ""
    message: str = ""


class ModuleTimeout(ModuleError, TimeoutError):
    """The module did not answer in time (a silent module fails the sign-on after about 20 s)."""


class OverrunError(Error):
    """A scan stream's loop fell more than its backlog of whole scans behind the module.

    The run was stopped in order (stop, end token, checksum) and nothing was dropped: ``e.data``
    holds every scan read but not yet taken by the loop, an array of :data:`SCAN_DTYPE`.
    """

    def __init__(self, text: str = "", data: Optional[np.ndarray] = None) -> None:
        super().__init__(text)
        self.data: np.ndarray = np.empty(0, SCAN_DTYPE) if data is None else data


_kestovan._set_dtypes(READING_DTYPE, SCAN_DTYPE)
_kestovan._set_errors(PortError, ModuleError, ModuleTimeout, OverrunError)


@dataclass(frozen=True)
class Settings:
    """The converter settings in force on the module.

    ``channel`` 0-7 (6 the full-scale input, 7 the zero input), ``gain`` 1-128, ``bipolar``
    (-5 to +5 V) or unipolar (0 to 5 V), ``word_bits`` 16 or 24, ``rate`` the sample rate in Hz
    as the converter took it (its nearest filter step), ``averaging`` the factor 1-32768, and
    ``dac_enabled``: whether the DAC outputs are driven.
    """

    channel: int
    gain: int
    bipolar: bool
    word_bits: int
    rate: float
    averaging: int
    dac_enabled: bool


_SCAN_TYPES = {"single": 0, "normal": 1, "self-calibration": 2}


def _whole(name: str, value: Any, least: int = 0) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}")
    if value < least:
        raise ValueError(f"{name} {value}: {least} or more")
    return int(value)


def _seconds(name: str, value: Any) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{name} must be a number of seconds, not {type(value).__name__}")
    return float(value)


def _scan_codes(codes: Any, type: str) -> tuple[int, list[tuple[int, int, int]]]:
    if type not in _SCAN_TYPES:
        raise ValueError(f"type {type!r}: 'normal', 'single' or 'self-calibration'")
    if not isinstance(codes, Mapping):
        raise TypeError("codes must be a dict: {channel: (start, end)}, or {channel: code}")
    ranges = []
    for channel, value in codes.items():
        if isinstance(value, (int, np.integer)) and not isinstance(value, bool):
            start = end = int(value)
        elif type != "single" and isinstance(value, (tuple, list)) and len(value) == 2:
            start, end = (_whole(f"codes[{channel}]", v) for v in value)
        elif type == "single":
            raise ValueError(f"codes[{channel}] {value!r}: a Single Channel scan takes one code")
        else:
            raise ValueError(f"codes[{channel}] {value!r}: a pair (start, end) of codes 0-15")
        ranges.append((_whole("a channel of codes", channel), start, end))
    return _SCAN_TYPES[type], ranges


def _simulation_switches(simulate: Any) -> Optional[list[str]]:
    if simulate is None or simulate is False:
        return None
    if simulate is True:
        return []
    if isinstance(simulate, str):
        return shlex.split(simulate)
    if not isinstance(simulate, Mapping):
        raise TypeError("simulate must be True, a string of t417sim switches or a dict")
    switches: list[str] = []
    for key, value in simulate.items():
        if key == "wire":
            for output, channel in dict(value).items():
                switches += ["--wire", f"{output}={channel}"]
        elif key == "signal":
            for channel, wave in dict(value).items():
                if not isinstance(wave, str):
                    volts, hz = wave
                    wave = f"sine:{volts}:{hz}"
                switches += ["--signal", f"{channel}={wave}"]
        elif value is True:
            switches.append("--" + str(key).replace("_", "-"))
        elif value is not False:
            raise ValueError(
                f"simulate[{key!r}] {value!r}: a fault switch takes True or False; "
                "'wire' and 'signal' take dicts"
            )
    return switches


def _checked_config(config: Any) -> Optional[str]:
    if config is None:
        return None
    path = os.fspath(config)
    # Raises FileNotFoundError or PermissionError as any file does; a FIFO or a folder in its
    # place is not a configuration (and a FIFO would block).
    if not stat.S_ISREG(os.stat(path).st_mode):
        raise ValueError(f"config {path!r}: not a regular file (a KESTOVAN.CFG)")
    with builtins.open(path, "rb"):
        pass
    return str(path)


def open(
    port: Optional[str] = None,
    *,
    baud: Optional[int] = None,
    config: Union[str, "os.PathLike[str]", None] = None,
    simulate: Union[bool, str, Mapping[str, Any]] = False,
    com1: Optional[str] = None,
    com2: Optional[str] = None,
) -> Module:
    """Open a session with a module: sign on and enter live operation, as ``kestovan read`` does.

    ``port`` is a device path (``"/dev/ttyUSB0"``), ``"COM1:"`` or ``"COM2:"`` (which lead to
    ``com1`` and ``com2``, by default ``/dev/ttyS0`` and ``/dev/ttyS1``), or None for the port of
    the settings. ``baud`` is 300, 600, 1200, 2400, 4800 or 9600 (None: the settings', 9600
    built in). ``config`` names a KESTOVAN.CFG to take the settings from (read, never written);
    None means the built-in settings: no file is read unasked.

    ``simulate`` runs the module simulator in place of a port: True for a plain one, a string of
    ``t417sim`` switches (``"--wire A=2 --signal 3=sine:0.5:2"``, fault switches such as
    ``"--silent"``), or the same as a dict: ``{"wire": {"A": 2}, "signal": {3: (0.5, 2)},
    "wrong_token": True}``. A wired input reads the volts its DAC output holds while the DAC
    outputs are enabled.

    The sign-on takes about a second; the module's converter is calibrated as the live readout
    does, and the DAC outputs are left as the module holds them. Returns the open :class:`Module`.

    Raises PortError (a port missing, busy or forbidden: at once, no retrying), ModuleTimeout (a
    silent module, after about 20 s of sign-on attempts), ModuleError (wrong answers),
    ValueError (a bad argument, or a configuration file that cannot be read in full or holds a
    value out of range), FileNotFoundError or PermissionError (the configuration file). Nothing
    is printed.
    """
    if baud is not None:
        baud = _whole("baud", baud)
    session = _kestovan.Session(
        port=None if port is None else os.fspath(port),
        baud=baud,
        config=_checked_config(config),
        simulate=_simulation_switches(simulate),
        com1=com1,
        com2=com2,
    )
    return Module(session)


class Module:
    """One open session with a T417 module; made by :func:`open`.

    A context manager: ``with kestovan.open(...) as m:`` closes it at the end of the block.
    """

    def __init__(self, session: Any) -> None:
        """Wrap an open session; use :func:`open` instead."""
        self._session = session

    def __enter__(self) -> Module:
        """The module itself, for ``with kestovan.open(...) as m:``."""
        return self

    def __exit__(self, exc_type: Any, exc: Any, trace: Any) -> None:
        """Close the module; a failing reset raises only when the block ended without an exception."""
        if exc_type is None:
            self.close()
            return
        # The block's own exception is the one to see; a failing reset behind it says nothing new.
        try:
            self.close()
        except Error:
            pass

    def __del__(self) -> None:
        session = getattr(self, "_session", None)
        if session is not None and not session.closed:
            try:
                session.close()
            except Exception:
                pass

    def __repr__(self) -> str:
        return f"<kestovan.Module {'closed' if self.closed else 'open'}>"

    def close(self) -> None:
        """Leave the module as every command leaves it (the master reset) and release the port.

        A running scan stream is stopped first. Closing a closed module does nothing. Raises
        ModuleError (or ModuleTimeout, PortError) when the module does not answer the reset; the
        module is closed all the same.
        """
        if not self._session.closed or self._session.streaming:
            self._session.close()

    @property
    def closed(self) -> bool:
        """True once the module is closed: by :meth:`close`, or by a failure of the module."""
        return bool(self._session.closed)

    @property
    def settings(self) -> Settings:
        """The converter settings in force, a frozen :class:`Settings`."""
        return Settings(*self._session.settings())

    def configure(
        self,
        channel: Optional[int] = None,
        gain: Optional[int] = None,
        bipolar: Optional[bool] = None,
        word_bits: Optional[int] = None,
        rate: Optional[float] = None,
        averaging: Optional[int] = None,
        dac_enabled: Optional[bool] = None,
    ) -> Settings:
        """Change converter settings and return the new :class:`Settings`.

        Only what differs from the settings in force is sent, as the command menu sends it: the
        gain, word length, polarity and rate in one warm start, the averaging factor, the channel
        and the DAC enable bit; a change of polarity or rate runs the system calibration, as the
        live readout does after those keys. ``channel`` 0-7, ``gain`` 1, 2, 4 ... 128,
        ``word_bits`` 16 or 24, ``rate`` 10 to 1027.96 Hz (rounded to the converter's filter
        steps: :attr:`Settings.rate` says what it took), ``averaging`` 1, 2, 4 ... 32768.
        ``dac_enabled`` drives the DAC outputs or not.

        Raises ValueError naming a value out of range (nothing is sent), ModuleError, ModuleTimeout
        or PortError.
        """
        return Settings(
            *self._session.configure(
                channel=channel,
                gain=gain,
                bipolar=bipolar,
                word_bits=word_bits,
                rate=rate,
                averaging=averaging,
                dac_enabled=dac_enabled,
            )
        )

    def read(self, n: Optional[int] = None, *, duration: Optional[float] = None) -> np.ndarray:
        """Read the selected channel: exactly ``n`` readings, or readings for ``duration`` seconds.

        Returns an array of :data:`READING_DTYPE` (time UTC, channel, count, volts in V). Each
        request goes out as soon as the reply before it is in. Readings are checked as
        ``kestovan read`` checks them: the module's checksum is asked for at least every 2 s and
        at the end of the call, and no reading that a failed check covers is returned.
        ``duration`` counts from the first request; the last reading requested before it ends is
        still taken.

        Raises ValueError (neither or both of ``n`` and ``duration``, or a negative one),
        ModuleError (a failed checksum, a wrong token), ModuleTimeout or PortError (the module
        gone); KeyboardInterrupt on Ctrl-C, the pending conversion withdrawn.
        """
        count = None if n is None else _whole("n", n)
        seconds = None if duration is None else _seconds("duration", duration)
        return self._session.read(count=count, seconds=seconds)

    def stream(self, block: int = 100) -> Iterator[np.ndarray]:
        """Iterate over arrays of at most ``block`` readings (:data:`READING_DTYPE`) until the loop ends.

        Each block is a :meth:`read` of its own, checked at its end; no reading is lost or
        repeated between blocks, and a request is sent only when the loop asks for the next
        block, so a slow loop only slows the rate. Raises as :meth:`read` does.
        """
        size = _whole("block", block, least=1)
        while True:
            yield self.read(size)

    def scan(
        self,
        codes: Mapping[int, Any],
        *,
        type: str = "normal",
        interval: Optional[float] = None,
        scans: Optional[int] = None,
        duration: Optional[float] = None,
    ) -> np.ndarray:
        """Run a scan as ``kestovan scan`` runs it and return all of it, one array of :data:`SCAN_DTYPE`.

        ``codes`` is ``{channel: (start, end)}`` (control codes 0-15 of channels 0-5; the
        channels not named are skipped), or ``{channel: code}`` for ``type="single"``. ``type``
        is ``"normal"``, ``"single"`` (Single Channel) or ``"self-calibration"`` (gain 1 only).
        ``interval`` is the scan interval in seconds (None: the settings', 1 s built in; it is
        rounded down to the module's timer ticks). The run ends after ``scans`` whole scans, or
        after ``duration`` seconds from the start; one of the two is needed. The scans stream past
        the receive buffer; at the end the module is stopped (the scan under way finishes), and
        the end token and the checksum are checked. The module is left in scan operation; the
        next live call brings it back (with a sign-on and a calibration).

        Raises ValueError (codes, type, an interval out of the limits these settings allow, an
        averaging factor too large for any interval), ModuleError (a scan's framing bytes, the
        end token, the checksum), ModuleTimeout (a module silent for an interval and a reply's
        time), PortError; KeyboardInterrupt on Ctrl-C, the scan cut short.
        """
        kind, ranges = _scan_codes(codes, type)
        return self._session.scan(
            type=kind,
            codes=ranges,
            interval=None if interval is None else _seconds("interval", interval),
            scans=None if scans is None else _whole("scans", scans, least=1),
            seconds=None if duration is None else _seconds("duration", duration),
        )

    def scan_stream(
        self,
        codes: Mapping[int, Any],
        *,
        type: str = "normal",
        interval: Optional[float] = None,
        backlog: int = 1000,
    ) -> ScanStream:
        """Run a scan and iterate over its whole scans, one array of :data:`SCAN_DTYPE` each.

        ``codes``, ``type`` and ``interval`` are those of :meth:`scan`. A reader thread keeps
        taking scans off the port while the loop body runs, into a queue of at most ``backlog``
        whole scans; past that the run is stopped and OverrunError raised, carrying the scans
        read (nothing is dropped silently). Ending the loop stops the run as ``kestovan scan``
        stops it (stop, end token, checksum): use ``with m.scan_stream(...) as scans:`` to have
        the end checked and its failure raised at the end of the block; a loop left without it
        stops the run in the background and the next call on the module raises what went wrong.
        No other call may be made on the module while the stream runs (RuntimeError).

        Raises as :meth:`scan` does, and OverrunError.
        """
        kind, ranges = _scan_codes(codes, type)
        number = self._session.stream_start(
            type=kind,
            codes=ranges,
            interval=None if interval is None else _seconds("interval", interval),
            backlog=_whole("backlog", backlog, least=1),
        )
        return ScanStream(self, number)

    def set_dac(
        self, a: Optional[float] = None, b: Optional[float] = None
    ) -> tuple[Optional[float], Optional[float]]:
        """Set DAC output A and/or B to volts 0-5; return the volts the outputs hold, ``(a, b)``.

        The output not given is left as it is, and the DAC enable bit is turned on (setting an
        output means wanting it driven). The volts returned are those of the whole timer count
        loaded (1.23456 V loads 7530, which is 1.235 V); None for an output this session has not
        set, since the module keeps its outputs from one session to the next and cannot be asked
        for them. The first setting of an output in a session programs its timer counter whole.

        Raises ValueError for volts outside 0-5 (nothing is sent), PortError.
        """
        volts = {}
        for name, value in (("a", a), ("b", b)):
            volts[name] = None if value is None else float(value)
        result = self._session.set_dac(a=volts["a"], b=volts["b"])
        return (result[0], result[1])

    @property
    def digital_inputs(self) -> int:
        """The eight digital inputs as one number 0-255 (bit 7 is input 7), read at each access."""
        return int(self._session.digital_inputs())

    @property
    def output_code(self) -> Optional[int]:
        """The digital output code last sent in this session (None before the first); assigning 0-255 sends it."""
        code = self._session.output_code()
        return None if code is None else int(code)

    @output_code.setter
    def output_code(self, code: int) -> None:
        self._session.set_output_code(_whole("output_code", code))


class ScanStream:
    """The whole scans of a running scan, one array of :data:`SCAN_DTYPE` each; made by :meth:`Module.scan_stream`.

    An iterator and a context manager. Leaving the ``with`` block (or :meth:`close`) stops the run
    in order and raises what its end checks found; Ctrl-C inside the block cuts the scan short.
    """

    def __init__(self, module: Module, number: int) -> None:
        """Follow the stream ``number`` started on ``module``; use :meth:`Module.scan_stream` instead."""
        self._module = module
        self._session = module._session
        self._number = number

    def __iter__(self) -> ScanStream:
        """The stream itself."""
        return self

    def __next__(self) -> np.ndarray:
        """The next whole scan, as soon as it is in; StopIteration once the stream has ended."""
        scan = self._session.stream_next(self._number)
        if scan is None:
            raise StopIteration
        return scan  # type: ignore[no-any-return]

    def __enter__(self) -> ScanStream:
        """The stream itself, for ``with m.scan_stream(...) as scans:``."""
        return self

    def __exit__(self, exc_type: Any, exc: Any, trace: Any) -> None:
        """Stop the run in order and raise what its end checks found; on Ctrl-C cut it short."""
        if exc_type is None:
            self.close()
        elif issubclass(exc_type, KeyboardInterrupt):
            self._session.stream_cut(self._number)
        else:
            self._session.stream_abandon(self._number)

    def __del__(self) -> None:
        session = getattr(self, "_session", None)
        if session is not None:
            session.stream_abandon(self._number)

    def close(self) -> None:
        """Stop the run as ``kestovan scan`` stops it: the scan under way finishes, then the end token and the checksum are checked.

        Raises ModuleError (or ModuleTimeout, PortError) when they fail. Closing a closed stream
        does nothing.
        """
        self._session.stream_close(self._number)
