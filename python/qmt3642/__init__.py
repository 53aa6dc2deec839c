"""The QMT-3642 test files' checker, from Python.

The same answers as ``test_file_check``: :func:`check` tells whether a
stream is one of the test files or a PRBS or tone capture read back from the
device, with its bit errors counted; :func:`measure` measures the tone in an
I/Q capture (NumPy arrays, bytes, raw files or SigMF recordings), against
limits when some are given. :class:`Checker` and :class:`Measurer` take a
live capture block by block. Every result is a :class:`Result`, a ``dict``
with exactly the keys, values and types of the program's JSON report
(``test_file_check --json``); :func:`report_lines` gives its text lines.
Verdicts are data: only a path that cannot be read raises (``OSError``), and
usage errors raise ``ValueError`` or ``TypeError`` with the program's words.
The library works without the GIL, so other Python threads run meanwhile.
"""

from __future__ import annotations

import json as _json
import os as _os
import threading as _threading

import numpy as _np

from . import _core
from ._version import __version__

__all__ = [
    "BUFFER_NAME",
    "REPORT_VERSION",
    "Checker",
    "Measurer",
    "Result",
    "check",
    "measure",
    "prbs11_file",
    "report_lines",
    "tone_groups",
]

#: The ``file`` field of a result for a buffer (not a path), as the program
#: names standard input.
BUFFER_NAME = "-"

#: The version of the report's field set: every result's last key,
#: ``report_version``, raised whenever fields are added (docs/json.md).
REPORT_VERSION: int = _core.report_version

# Samples converted at a time for arrays that need it (complex128, a full
# scale, big-endian complex64): bounded memory whatever the array's length.
_CONVERT_SAMPLES = 1 << 16


class Result(dict):
    """A result: the dict of the program's JSON report for the stream.

    ``result["verdict"]``, ``result["status"]`` (the program's exit status)
    and every other field are as ``test_file_check --json`` writes them.
    With ``spectrum=True``, a measurement also has :attr:`spectrum`.
    """

    __slots__ = ("lines", "spectrum")

    def __init__(self, report: str, lines: list[str], spectrum: dict | None = None):
        super().__init__(_json.loads(report))
        #: The program's text lines for this result.
        self.lines = list(lines)
        #: ``None``, or the spectrum of the measurement (see :func:`measure`).
        self.spectrum = spectrum

    @property
    def ok(self) -> bool:
        """True when the program would exit with status 0."""
        return self["status"] == 0


def report_lines(result: Result) -> list[str]:
    """The program's text lines for ``result``, each starting with its name.

    So that a test can fail with the report's own words::

        assert result.ok, "\\n".join(qmt3642.report_lines(result))
    """
    if not isinstance(result, Result):
        raise TypeError("report_lines takes a result of check(), measure(), Checker or Measurer")
    return list(result.lines)


def _path(source) -> str | None:
    if isinstance(source, (str, _os.PathLike)):
        return _os.fsdecode(source)
    return None


def _bit_rate(bit_rate) -> int:
    if bit_rate is None:
        return 0
    if isinstance(bit_rate, bool) or not isinstance(bit_rate, (int, float)):
        raise TypeError("bit_rate must be a number of bits a second")
    return _core.bit_rate(repr(bit_rate))  # read as the program reads --bit-rate


def _unreadable(result: Result) -> Result:
    if result["verdict"] == "unreadable":
        raise OSError(result["error"])
    return result


def _refuse_scalar(source) -> None:
    """A NumPy scalar (or 0-d array) has the buffer protocol, but is one value, not a stream."""
    if isinstance(source, _np.generic) or (isinstance(source, _np.ndarray) and source.ndim == 0):
        raise TypeError(f"a NumPy scalar ({source.dtype}) is one value, not a stream: give an array or bytes")


def _bytes_of(source):
    """``source`` as an object with C-contiguous bytes, without a copy when it has them."""
    _refuse_scalar(source)
    try:
        view = memoryview(source)
    except TypeError:
        raise TypeError(
            f"a source must be a path or an object with the buffer protocol, not {type(source).__name__}"
        ) from None
    if view.ndim == 0:
        raise TypeError(f"a source must hold a stream of bytes, not one {type(source).__name__} value")
    if view.c_contiguous:
        return source
    return _np.ascontiguousarray(source)


def check(
    source,
    *,
    capture: bool = False,
    bit_rate: int | None = None,
    require=(),
    pattern: str | None = None,
    polarity: str | None = None,
) -> Result:
    """Checks a stream as ``test_file_check [--capture] [--bit-rate HZ] [--require LIMIT]... [--pattern NAME]
    [--polarity P] --json``.

    ``source`` is a path (``str`` or ``os.PathLike``), or any object with the
    buffer protocol (``bytes``, ``bytearray``, ``memoryview``, a NumPy
    ``uint8`` array), read where it lies, without a copy. ``capture``: the
    stream is a read-back from the device, so no exact-file verdict applies.
    ``bit_rate``: the link's bits a second, for the ITU-T G.821 seconds.
    ``require``: limits on the capture's fields, such as ``"errors==3"`` or
    ``"bit_error_ratio<=1e-12"`` (a string or a sequence of them): the stream
    is judged as a capture, and it is ``ok`` when every limit is met.
    ``pattern``: the PRBS pattern sent, as ``--pattern`` names it (``"PRBS23"``,
    ``"PRBS23-reversed"``, ``"x^23+x^5+1"``, ``"0x41"``); a capture of another
    is not ``ok``. ``polarity``: ``"normal"``, ``"inverted"`` or ``"any"``.
    A name or polarity the program would refuse raises ``ValueError`` with its
    line.

    Returns the :class:`Result`; its ``file`` is the path, or
    :data:`BUFFER_NAME` for a buffer. Raises ``OSError`` when the path
    cannot be read.
    """
    rate = _bit_rate(bit_rate)
    limits = _limits(require)
    named = _named(pattern, "pattern"), _named(polarity, "polarity")
    path = _path(source)
    if path is not None:
        return _unreadable(Result(*_core.check_path(path, bool(capture), rate, limits, *named)[:2]))
    return Result(*_core.check_buffer(_bytes_of(source), BUFFER_NAME, bool(capture), rate, limits, *named)[:2])


class Checker:
    """A live capture checked block by block, as :func:`check` checks it whole.

    Feed it blocks of any sizes with :meth:`feed`; :meth:`running` gives the
    running line's fields (as ``--every`` prints them with ``--json``),
    :meth:`result` the report on the stream so far, as if it ended there.
    The result is the one :func:`check` gives on the same bytes whole.
    Threads may share one: its calls are taken in turn, each whole.
    """

    def __init__(
        self,
        *,
        capture: bool = False,
        bit_rate: int | None = None,
        require=(),
        name: str = BUFFER_NAME,
        pattern: str | None = None,
        polarity: str | None = None,
    ):
        named = _named(pattern, "pattern"), _named(polarity, "polarity")
        self._stream = _core.check_stream(str(name), bool(capture), _bit_rate(bit_rate), _limits(require), *named)

    def feed(self, block) -> None:
        """Takes the next block: any object with the buffer protocol."""
        self._stream.feed(_bytes_of(block))

    @property
    def length(self) -> int:
        """The bytes fed so far."""
        return self._stream.length()

    def running(self) -> dict:
        """The running line's fields: length and, once locked, the PRBS counts so far."""
        return _json.loads(self._stream.running())

    def result(self) -> Result:
        """The report on the stream fed so far."""
        return Result(*self._stream.result()[:2])


def _named(value, what: str) -> str:
    if value is None:
        return ""
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a string, such as 'PRBS23' or 'normal'")
    if not value.strip():
        raise ValueError(f"{what} needs a value, or None for none")
    return value


def _limits(require) -> list[str]:
    if isinstance(require, str):
        require = (require,)
    limits = list(require)
    for limit in limits:
        if not isinstance(limit, str):
            raise TypeError("require takes limits as strings, such as 'sinad_db>=55'")
    return limits


_COUNT_LIMIT = (1 << 64) - 1


def _whole(value, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, _np.integer)):
        raise TypeError(f"{what} must be a whole number of samples")
    return int(value)


def _count(value, what: str) -> int:
    value = _whole(value, what)
    if value < 0:
        raise ValueError(f"{what} must not be negative")
    if value > _COUNT_LIMIT:
        raise ValueError(f"{what} must be at most 2**64 - 1, not {value}")
    return value


def _rate(rate) -> float | None:
    if rate is None:
        return None
    try:
        return float(rate)
    except OverflowError:
        raise ValueError(f"the rate is not a positive number of hertz: '{rate}'") from None


def _request(format, rate, full_scale, require, skip, samples, spectrum):
    """The request, each keyword read by the program's own option (``--rate``, ``--skip``, ...)."""
    request = _core.MeasureRequest()
    request.format = format
    rate = _rate(rate)
    if rate is not None:
        request.take("--rate", repr(rate))
    for limit in _limits(require):
        request.take("--require", limit)
    if full_scale is not None and not (float(full_scale) > 0 and _np.isfinite(full_scale)):
        raise ValueError("full_scale must be a positive number")
    request.full_scale = None if full_scale is None else float(full_scale)
    request.take("--skip", str(_whole(skip, "skip")))
    if samples is not None:
        request.take("--samples", str(_whole(samples, "samples")))
    request.spectrum = bool(spectrum)
    return request


# The sample formats come from the checker's table (docs/measure.md): the
# default one of raw bytes, and those a NumPy dtype names, as (dtype, name)
# pairs. A complex array of another dtype is converted to the complex one.
_DEFAULT_FORMAT = _core.default_sample_format
_DTYPE_FORMATS = tuple((_np.dtype(f["numpy_dtype"]), f["name"]) for f in _core.sample_formats if f["numpy_dtype"])
_COMPLEX_FORMAT = next(name for dtype, name in _DTYPE_FORMATS if dtype.kind == "c")


def _dtype_format(dtype: _np.dtype) -> str | None:
    return next((name for known, name in _DTYPE_FORMATS if dtype == known), None)


def _array_format(array: _np.ndarray) -> tuple[str, bool]:
    """The sample format the array's bytes are in, and whether they need converting to it."""
    kind, size, shape = array.dtype.kind, array.dtype.itemsize, array.shape
    if kind == "c" and size in (8, 16):
        if array.ndim != 1:
            raise ValueError(f"a complex array must be one-dimensional, not of shape {shape}")
        named = _dtype_format(array.dtype)
        return (named, False) if named else (_COMPLEX_FORMAT, True)
    if kind in "iu" and size <= 2:
        if array.ndim == 1 and array.dtype == _np.uint8:
            return "", False  # raw bytes in the format given
        if array.ndim != 2 or shape[1] != 2:
            raise ValueError(f"an {array.dtype} array must be of shape (N, 2), I then Q, not {shape}")
        named = _dtype_format(array.dtype)
        if named:
            return named, False
    raise TypeError(
        f"no sample format for a {array.dtype} array: complex64 or complex128, int16, int8 or uint8 "
        "of shape (N, 2), or a one-dimensional uint8 array of raw bytes"
    )


def _blocks_of_cf32(array: _np.ndarray, full_scale: float):
    """The array as little-endian complex64 bytes, scaled to full scale 1, a part at a time."""
    for start in range(0, len(array), _CONVERT_SAMPLES):
        part = array[start : start + _CONVERT_SAMPLES]
        if full_scale != 1.0:
            part = part / full_scale
        yield _np.ascontiguousarray(part, dtype="<c8")


def _format_for(source, format):
    """The format of an array or buffer source, and whether it needs converting."""
    _refuse_scalar(source)
    if isinstance(source, _np.ndarray):
        implied, convert = _array_format(source)
        if implied and format is not None and format != implied:
            raise ValueError(f"format '{format}' does not fit a {source.dtype} array ({implied})")
        return implied or format, convert
    return format, False


def measure(
    source,
    *,
    format: str | None = None,
    rate: float | None = None,
    full_scale: float | None = None,
    require=(),
    skip: int = 0,
    samples: int | None = None,
    spectrum: bool = False,
) -> Result:
    """Measures the tone in an I/Q capture, as ``test_file_check --measure --json``.

    ``source`` is one of:

    * a path: a SigMF recording (``NAME.sigmf-meta`` or ``NAME.sigmf-data``,
      whose metadata gives the format and rate), or a raw file in ``format``;
    * a NumPy array: complex64 or complex128 (one-dimensional, full scale 1.0
      unless ``full_scale`` is given), int16 or int8 of shape (N, 2) (I then
      Q: ci16, ci8), uint8 of shape (N, 2) (cu8);
    * ``bytes``, a one-dimensional uint8 array or another buffer: raw bytes in
      ``format``.

    ``format``: tone10 (the tone file's groups, the default for raw bytes),
    ci16_le, ci16_be, ci8, cu8 or cf32_le; an array's dtype names its own,
    and a ``format`` given with it must be that one. ``rate``: samples a
    second, for the figures in Hz. ``require``: limits such as
    ``"sinad_db>=55"``, a figure's JSON name, ``>=`` or ``<=``, a value.
    ``skip`` and ``samples``: measure only the samples from ``skip`` on,
    ``samples`` of them at most. ``spectrum=True`` adds
    :attr:`Result.spectrum`: a dict of ``dbfs`` (float32, dBFS per bin,
    the peak of the bins in each of the report's plot columns over -0.5 to
    0.5 cycles a sample), ``frequency`` (their centres, in Hz with a rate,
    else in cycles a sample), and ``components``: the column of the tone,
    ``dc``, ``image``, ``worst_spur`` and each of the ``harmonics``.

    Returns the :class:`Result` (``file``: the path, or
    :data:`BUFFER_NAME`). Raises ``OSError`` when the path cannot be read.
    """
    request = _request(format, rate, full_scale, require, skip, samples, spectrum)
    path = _path(source)
    if path is not None:
        return _unreadable(_result(_core.measure_path(path, request), request))
    request.format, convert = _format_for(source, format)
    if full_scale is not None and not (isinstance(source, _np.ndarray) and source.dtype.kind == "c"):
        raise ValueError("full_scale goes with a complex array; the other formats have their own")
    if convert or full_scale is not None:
        measurer = Measurer(format=request.format, rate=rate, full_scale=full_scale, require=require,
                            skip=skip, samples=samples, spectrum=spectrum)
        measurer.feed(source)
        return measurer.result()
    return _result(_core.measure_buffer(_bytes_of(source), BUFFER_NAME, request), request)


def _result(outcome, request) -> Result:
    report, lines, columns = outcome
    spectrum = None
    if columns is not None:
        spectrum = _spectrum(_json.loads(report), columns)
    return Result(report, lines, spectrum)


def _spectrum(report: dict, columns: _np.ndarray) -> dict:
    count = len(columns)
    centres = -0.5 + (_np.arange(count) + 0.5) / count
    rate = report.get("sample_rate_hz")

    def column(cycles):
        return int(min(count - 1, max(0, _np.floor((cycles + 0.5) * count))))

    components = {}
    if "frequency_cycles_per_sample" in report:  # else nothing was measured
        tone = report["frequency_cycles_per_sample"]
        components["tone"] = column(tone)
        components["dc"] = column(0.0)
        components["image"] = column(-tone)
        components["worst_spur"] = column(report["worst_spur_frequency_cycles_per_sample"])
        components["harmonics"] = {h["harmonic"]: column(h["frequency_cycles_per_sample"])
                                   for h in report.get("harmonics", [])}
    return {
        "dbfs": columns,
        "frequency": centres * rate if rate is not None else centres,
        "components": components,
    }


class Measurer:
    """A live I/Q capture measured block by block, as :func:`measure` measures it whole.

    Takes :func:`measure`'s options. Each block fed is a NumPy array of
    the kind :func:`measure` takes (the same dtype every time) or raw bytes
    in ``format``; a sample may be split between two blocks of bytes. The
    result is the one :func:`measure` gives on the same samples whole.
    Threads may share one: its calls are taken in turn, each whole (a block
    converted a part at a time is fed whole before another thread's).
    """

    def __init__(
        self,
        *,
        format: str | None = None,
        rate: float | None = None,
        full_scale: float | None = None,
        require=(),
        skip: int = 0,
        samples: int | None = None,
        spectrum: bool = False,
        name: str = BUFFER_NAME,
    ):
        self._options = (format, rate, full_scale, require, skip, samples, spectrum)
        # Held across each call: the stream starts with the first block, and
        # a converted block is fed in parts.
        self._lock = _threading.Lock()
        self._request = None
        self._name = str(name)
        self._stream = None
        if format is not None:
            self._start(_request_for(self._options, format))
        else:  # the stream starts with the first block's format; the options are checked now
            _core.measure_stream(self._name, _request_for(self._options, None))

    def _start(self, request) -> None:
        self._request = request
        self._stream = _core.measure_stream(self._name, request)

    def feed(self, block) -> None:
        """Takes the next block of samples."""
        with self._lock:
            self._feed(block)

    def _feed(self, block) -> None:
        format, convert = _format_for(block, self._options[0] if self._stream is None else self._request.format)
        full_scale = self._options[2]
        if self._stream is None:
            self._start(_request_for(self._options, format))
        elif format != self._request.format:
            raise ValueError(f"a block in {format or _DEFAULT_FORMAT} after blocks in "
                             f"{self._request.format or _DEFAULT_FORMAT}")
        if convert or full_scale is not None:
            if not (isinstance(block, _np.ndarray) and block.dtype.kind == "c"):
                raise ValueError("full_scale goes with a complex array; the other formats have their own")
            for part in _blocks_of_cf32(block, 1.0 if full_scale is None else float(full_scale)):
                self._stream.feed(part)
        else:
            self._stream.feed(_bytes_of(block))

    def result(self) -> Result:
        """The measurement of the samples fed so far."""
        with self._lock:
            if self._stream is None:
                # Nothing fed yet: the result of no samples, from a stream of
                # its own, so that the first block still names the format.
                request = _request_for(self._options, None)
                return _result(_core.measure_stream(self._name, request).result(), request)
            return _result(self._stream.result(), self._request)


def _request_for(options, format):
    request = _request(*options)
    request.format = format  # an unknown format raises here, as --format refuses it
    return request


def prbs11_file(pairswap: bool = False) -> bytes:
    """The bytes of ``prbs11_gen``'s file, or with ``pairswap`` of ``prbs11_pairswap_gen``'s."""
    return _core.prbs11_file(bool(pairswap))


def tone_groups(first: int, count: int) -> bytes:
    """Groups ``first`` to ``first + count - 1`` of ``iq_tone_gen``'s file, 5 bytes each.

    Group numbers wrap after 49,999,999 to 0, as a device looping the file does.
    """
    first = _count(first, "first")
    count = _count(count, "count")
    return _core.tone_groups(first, count)
