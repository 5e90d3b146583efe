# Stubs of the kestovan package: the names, signatures and array types scripts are checked
# against. Arrays are numpy structured arrays of these dtypes:
#
#   READING_DTYPE  time datetime64[ns] (UTC), channel u1, count u4, volts f8 (aligned)
#   SCAN_DTYPE     scan u4, time datetime64[ns] (UTC), channel u1, code u1, count u4, volts f8
import os
from collections.abc import Iterator, Mapping
from dataclasses import dataclass
from typing import Any, Literal, Optional, Union

import numpy as np
import numpy.typing as npt

__version__: str

READING_DTYPE: np.dtype[np.void]
SCAN_DTYPE: np.dtype[np.void]

# An array of READING_DTYPE or SCAN_DTYPE.
_StructuredArray = npt.NDArray[np.void]

_ScanType = Literal["normal", "single", "self-calibration"]
# {channel: (start, end)}, or {channel: code} for a Single Channel scan.
_ScanCodes = Mapping[int, Union[int, tuple[int, int]]]
# True, t417sim's switches as a string, or the same as a dict:
# {"wire": {"A": 2}, "signal": {3: (0.5, 2)}, "wrong_token": True}
_Simulation = Union[bool, str, Mapping[str, Any]]

class Error(Exception): ...

class PortError(Error, OSError):
    report: str
    message: str

class ModuleError(Error):
    report: str
    message: str

class ModuleTimeout(ModuleError, TimeoutError): ...

class OverrunError(Error):
    data: _StructuredArray
    def __init__(self, text: str = ..., data: Optional[_StructuredArray] = ...) -> None: ...

@dataclass(frozen=True)
class Settings:
    channel: int
    gain: int
    bipolar: bool
    word_bits: int
    rate: float
    averaging: int
    dac_enabled: bool

def open(
    port: Optional[str] = ...,
    *,
    baud: Optional[int] = ...,
    config: Union[str, os.PathLike[str], None] = ...,
    simulate: _Simulation = ...,
    com1: Optional[str] = ...,
    com2: Optional[str] = ...,
) -> Module: ...

class Module:
    def __init__(self, session: Any) -> None: ...
    def __enter__(self) -> Module: ...
    def __exit__(self, exc_type: Any, exc: Any, trace: Any) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    @property
    def settings(self) -> Settings: ...
    def configure(
        self,
        channel: Optional[int] = ...,
        gain: Optional[int] = ...,
        bipolar: Optional[bool] = ...,
        word_bits: Optional[int] = ...,
        rate: Optional[float] = ...,
        averaging: Optional[int] = ...,
        dac_enabled: Optional[bool] = ...,
    ) -> Settings: ...
    def read(self, n: Optional[int] = ..., *, duration: Optional[float] = ...) -> _StructuredArray: ...
    def stream(self, block: int = ...) -> Iterator[_StructuredArray]: ...
    def scan(
        self,
        codes: _ScanCodes,
        *,
        type: _ScanType = ...,
        interval: Optional[float] = ...,
        scans: Optional[int] = ...,
        duration: Optional[float] = ...,
    ) -> _StructuredArray: ...
    def scan_stream(
        self,
        codes: _ScanCodes,
        *,
        type: _ScanType = ...,
        interval: Optional[float] = ...,
        backlog: int = ...,
    ) -> ScanStream: ...
    def set_dac(
        self, a: Optional[float] = ..., b: Optional[float] = ...
    ) -> tuple[Optional[float], Optional[float]]: ...
    @property
    def digital_inputs(self) -> int: ...
    @property
    def output_code(self) -> Optional[int]: ...
    @output_code.setter
    def output_code(self, code: int) -> None: ...

class ScanStream:
    def __init__(self, module: Module, number: int) -> None: ...
    def __iter__(self) -> ScanStream: ...
    def __next__(self) -> _StructuredArray: ...
    def __enter__(self) -> ScanStream: ...
    def __exit__(self, exc_type: Any, exc: Any, trace: Any) -> None: ...
    def close(self) -> None: ...
