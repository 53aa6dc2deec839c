# The names of the qmt3642 module and their types, for editors and type checkers.
import os
from typing import Any, Iterable, Optional, Union

import numpy.typing as npt

from ._version import __version__ as __version__

BUFFER_NAME: str
REPORT_VERSION: int

_Source = Union[str, os.PathLike[str], bytes, bytearray, memoryview, npt.NDArray[Any]]

class Result(dict[str, Any]):
    lines: list[str]
    spectrum: Optional[dict[str, Any]]
    def __init__(self, report: str, lines: list[str], spectrum: Optional[dict[str, Any]] = ...) -> None: ...
    @property
    def ok(self) -> bool: ...

def report_lines(result: Result) -> list[str]: ...
def check(
    source: _Source,
    *,
    capture: bool = ...,
    bit_rate: Optional[int] = ...,
    require: Union[str, Iterable[str]] = ...,
    confidence: Optional[float] = ...,
    duration: Optional[float] = ...,
    stop_after_bits: Optional[int] = ...,
    until: Optional[str] = ...,
    pattern: Optional[str] = ...,
    polarity: Optional[str] = ...,
) -> Result: ...

class Checker:
    def __init__(
        self,
        *,
        capture: bool = ...,
        bit_rate: Optional[int] = ...,
        require: Union[str, Iterable[str]] = ...,
        confidence: Optional[float] = ...,
        stop_after_bits: Optional[int] = ...,
        until: Optional[str] = ...,
        name: str = ...,
        pattern: Optional[str] = ...,
        polarity: Optional[str] = ...,
    ) -> None: ...
    @property
    def ended(self) -> Optional[str]: ...
    def feed(self, block: Union[bytes, bytearray, memoryview, npt.NDArray[Any]]) -> None: ...
    @property
    def length(self) -> int: ...
    def running(self) -> dict[str, Any]: ...
    def result(self) -> Result: ...

def measure(
    source: _Source,
    *,
    format: Optional[str] = ...,
    rate: Optional[float] = ...,
    full_scale: Optional[float] = ...,
    require: Union[str, Iterable[str]] = ...,
    skip: int = ...,
    samples: Optional[int] = ...,
    spectrum: bool = ...,
    threads: Optional[int] = ...,
) -> Result: ...

class Measurer:
    def __init__(
        self,
        *,
        format: Optional[str] = ...,
        rate: Optional[float] = ...,
        full_scale: Optional[float] = ...,
        require: Union[str, Iterable[str]] = ...,
        skip: int = ...,
        samples: Optional[int] = ...,
        spectrum: bool = ...,
        name: str = ...,
        threads: Optional[int] = ...,
    ) -> None: ...
    def feed(self, block: Union[bytes, bytearray, memoryview, npt.NDArray[Any]]) -> None: ...
    def result(self) -> Result: ...

def prbs11_file(pairswap: bool = ...) -> bytes: ...
def tone_groups(first: int, count: int) -> bytes: ...
