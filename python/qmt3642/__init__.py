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
    confidence=None,
    duration=None,
    stop_after_bits=None,
    until=None,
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
    ``confidence``: the bound's confidence in per cent (``--confidence``,
    95 by default). The soak's stop rules, as ``--duration SECONDS`` (a path
    alone: a stream read as it comes), ``--stop-after-bits N`` and ``--until
    LIMIT`` (which implies it in ``require``): the result's ``ended_by`` says
    what ended it.

    Returns the :class:`Result`; its ``file`` is the path, or
    :data:`BUFFER_NAME` for a buffer. Raises ``OSError`` when the path
    cannot be read.
    """
    rate = _bit_rate(bit_rate)
    limits = _limits(require)
    soak = _named_options(pattern, polarity) + _soak(confidence, duration, stop_after_bits, until)
    path = _path(source)
    if path is not None:
        return _unreadable(Result(*_core.check_path(path, bool(capture), rate, limits, soak)[:2]))
    return Result(*_core.check_buffer(_bytes_of(source), BUFFER_NAME, bool(capture), rate, limits, soak)[:2])


class Checker:
    """A live capture checked block by block, as :func:`check` checks it whole.

    Feed it blocks of any sizes with :meth:`feed`; :meth:`running` gives the
    running line's fields (as ``--every`` prints them with ``--json``),
    :meth:`result` the report on the stream so far, as if it ended there.
    The result is the one :func:`check` gives on the same bytes whole.
    ``confidence``, ``stop_after_bits`` and ``until`` are :func:`check`'s:
    once a rule ends the stream, :attr:`ended` names it and the bytes fed
    after are let go. Threads may share one: its calls are taken in turn,
    each whole.
    """

    def __init__(
        self,
        *,
        capture: bool = False,
        bit_rate: int | None = None,
        require=(),
        confidence=None,
        stop_after_bits=None,
        until=None,
        name: str = BUFFER_NAME,
        pattern: str | None = None,
        polarity: str | None = None,
    ):
        soak = _named_options(pattern, polarity) + _soak(confidence, None, stop_after_bits, until)
        self._stream = _core.check_stream(str(name), bool(capture), _bit_rate(bit_rate), _limits(require), soak)

    def feed(self, block) -> None:
        """Takes the next block: any object with the buffer protocol."""
        self._stream.feed(_bytes_of(block))

    @property
    def length(self) -> int:
        """The bytes fed so far."""
        return self._stream.length()

    @property
    def ended(self) -> str | None:
        """What ended the stream (``"bits"``, ``"until"``), or None while it goes on."""
        return self._stream.ended()

    def running(self) -> dict:
        """The running line's fields: its time, the seconds since the Checker was made, the length and,
        once locked, the PRBS counts so far, the counts since the call before, and each limit's state."""
        return _json.loads(self._stream.running())

    def result(self) -> Result:
        """The report on the stream fed so far."""
        return Result(*self._stream.result()[:2])


def _soak(confidence, duration, stop_after_bits, until) -> list[tuple[str, str]]:
    """The soak's keywords as the program's options, read by their rows (confidence first: --until's check needs it)."""
    options = []
    for name, value in (("--confidence", confidence), ("--duration", duration),
                        ("--stop-after-bits", stop_after_bits)):
        if value is None:
            continue
        if isinstance(value, bool) or not isinstance(value, (int, float, _np.integer, _np.floating)):
            raise TypeError(f"{name[2:].replace('-', '_')} must be a number")
        options.append((name, repr(int(value)) if isinstance(value, (int, _np.integer)) else repr(float(value))))
    if until is not None:
        if not isinstance(until, str):
            raise TypeError("until takes a limit as a string, such as 'bit_error_ratio_bound<=1e-12'")
        options.append(("--until", until))
    return options


def _named(value, what: str) -> str:
    if value is None:
        return ""
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a string, such as 'PRBS23' or 'normal'")
    if not value.strip():
        raise ValueError(f"{what} needs a value, or None for none")
    return value


def _named_options(pattern, polarity) -> list[tuple[str, str]]:
    """pattern= and polarity= as --pattern and --polarity, read by their rows."""
    options = []
    for option, value, what in (("--pattern", pattern, "pattern"), ("--polarity", polarity, "polarity")):
        if _named(value, what):
            options.append((option, value))
    return options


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
        raise TypeError(f"{what} must be a whole number, such as 4")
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


# The spectrum's settings, each keyword read by the program's option.
_SETTING_OPTIONS = (
    ("window", "--window"), ("kaiser_beta", "--kaiser-beta"), ("bins", "--bins"), ("harmonics", "--harmonics"),
    ("record", "--record"), ("record_start", "--record-start"), ("averages", "--averages"), ("tone_hz", "--tone-hz"),
)


def _settings(window=None, kaiser_beta=None, bins=None, harmonics=None, record=None, record_start=None,
              averages=None, tone_hz=None, band=None, thd_noise_removed=False) -> dict:
    return {"window": window, "kaiser_beta": kaiser_beta, "bins": bins, "harmonics": harmonics, "record": record,
            "record_start": record_start, "averages": averages, "tone_hz": tone_hz, "band": band,
            "thd_noise_removed": thd_noise_removed}


def _take_settings(request, settings: dict) -> None:
    for keyword, option in _SETTING_OPTIONS:
        value = settings.get(keyword)
        if value is None:
            continue
        if keyword in ("bins", "harmonics", "record", "record_start", "averages"):
            value = _whole(value, keyword)
        elif keyword in ("kaiser_beta", "tone_hz"):
            value = repr(float(value))
        request.take(option, str(value))
    band = settings.get("band")
    if band is not None:
        low, high = band
        request.take("--band", f"{float(low)!r}:{float(high)!r}")
    if settings.get("thd_noise_removed"):
        request.take("--thd-noise-removed", "")


def _request(format, rate, full_scale, require, skip, samples, spectrum, fold_harmonics=False, export=None,
             histogram=False, converter_bits=None, dnl_resolution=None, tones=1, settings=None, threads=None):
    """The request, each keyword read by the program's own option (``--rate``, ``--skip``, ...)."""
    request = _core.MeasureRequest()
    request.format = format
    rate = _rate(rate)
    if rate is not None:
        request.take("--rate", repr(rate))
    for limit in _limits(require):
        request.take("--require", limit)
    if full_scale is not None:
        if not (float(full_scale) > 0 and _np.isfinite(full_scale)):
            raise ValueError("full_scale must be a positive number")
        request.take("--full-scale", repr(float(full_scale)))
    request.take("--skip", str(_whole(skip, "skip")))
    if samples is not None:
        request.take("--samples", str(_whole(samples, "samples")))
    request.spectrum = bool(spectrum)
    request.fold_harmonics = bool(fold_harmonics)
    if export is not None:
        request.take("--export", _os.fspath(export))
    if (converter_bits is not None or dnl_resolution is not None) and not histogram:
        raise ValueError("converter_bits and dnl_resolution go with histogram=True")
    if histogram:
        request.ask_histogram()
        if converter_bits is not None:
            request.take("--converter-bits", str(_whole(converter_bits, "converter_bits")))
        if dnl_resolution is not None:
            request.take("--dnl-resolution", repr(float(dnl_resolution)))
    request.take("--tones", str(_whole(tones, "tones")))
    if threads is not None:
        request.take("--threads", str(_whole(threads, "threads")))
    _take_settings(request, settings or {})
    return request


# The sample formats come from the checker's table (docs/measure.md): the
# default one of raw bytes, and those a NumPy dtype names, as (dtype,
# complex, name): a complex dtype, or one rail of an (N, 2) integer array,
# names a complex format; a one-dimensional array of a float or integer
# dtype a real one. A complex or float array of another dtype is converted
# to the 64-bit one.
_DEFAULT_FORMAT = _core.default_sample_format
_DTYPE_FORMATS = tuple(
    (_np.dtype(f["numpy_dtype"]), f["complex"], f["name"]) for f in _core.sample_formats if f["numpy_dtype"]
)
_CONVERTED = {"c": _np.dtype("<c16"), "f": _np.dtype("<f8")}


def _dtype_format(dtype: _np.dtype, complex: bool) -> str | None:
    return next((name for known, cplx, name in _DTYPE_FORMATS if dtype == known and cplx == complex), None)


def _array_format(array: _np.ndarray) -> tuple[str, bool]:
    """The sample format the array's bytes are in, and whether they need converting to it."""
    kind, shape = array.dtype.kind, array.shape
    if kind in "cf":
        if array.ndim != 1:
            what = "complex" if kind == "c" else "real float"
            raise ValueError(f"a {what} array must be one-dimensional, not of shape {shape}")
        named = _dtype_format(array.dtype, kind == "c")
        return (named, False) if named else (_dtype_format(_CONVERTED[kind], kind == "c"), True)
    if kind in "iu":
        if array.ndim == 1 and array.dtype == _np.uint8:
            return "", False  # raw bytes in the format given
        if array.ndim == 1:
            named = _dtype_format(array.dtype, False)
        elif array.ndim == 2 and shape[1] == 2:
            named = _dtype_format(array.dtype, True)
        else:
            raise ValueError(f"an {array.dtype} array must be of shape (N, 2), I then Q, or one-dimensional, "
                             f"a real signal, not {shape}")
        if named:
            return named, False
    raise TypeError(
        f"no sample format for a {array.dtype} array of shape {shape}: a one-dimensional complex or float array, "
        "an integer array of 8, 16 or 32 bits of shape (N, 2) (I then Q) or one-dimensional (a real signal), "
        "or a one-dimensional uint8 array of raw bytes"
    )


def _blocks_converted(array: _np.ndarray):
    """A complex or float array as little-endian 64-bit values, a part at a time."""
    for start in range(0, len(array), _CONVERT_SAMPLES):
        yield _np.ascontiguousarray(array[start : start + _CONVERT_SAMPLES], dtype=_CONVERTED[array.dtype.kind])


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
    channel: int | None = None,
    fold_harmonics: bool = False,
    export=None,
    histogram: bool = False,
    converter_bits: int | None = None,
    dnl_resolution: float | None = None,
    tones: int = 1,
    window: str | None = None,
    kaiser_beta: float | None = None,
    bins: int | None = None,
    harmonics: int | None = None,
    record: int | None = None,
    record_start: int | None = None,
    averages: int | None = None,
    tone_hz: float | None = None,
    band: tuple[float, float] | None = None,
    thd_noise_removed: bool = False,
    verify: bool = True,
    threads: int | None = None,
) -> Result | list[Result]:
    """Measures the tone in an I/Q capture, as ``test_file_check --measure --json``.

    ``source`` is one of:

    * a path: a SigMF recording (``NAME.sigmf-meta`` or ``NAME.sigmf-data``,
      whose metadata gives the format and rate), or a raw file in ``format``;
    * a NumPy array: complex64 or complex128 (one-dimensional: cf32, cf64;
      full scale 1.0), an integer array of 8, 16 or 32 bits of shape (N, 2)
      (I then Q: ci8, ci16, ci32, cu8, cu16, cu32), or a one-dimensional
      array of a real signal: float32 or float64 (rf32, rf64), int8, int16,
      int32 (ri8, ri16, ri32), uint16 or uint32 (ru16, ru32), in its own byte
      order; another complex or float dtype is converted to 64 bits;
    * ``bytes``, a one-dimensional uint8 array or another buffer: raw bytes in
      ``format``.

    ``format``: tone10 (the tone file's groups, the default for raw bytes)
    or any SigMF datatype (``sample_formats``); an array's dtype names its
    own, and a ``format`` given with it must be that one. ``full_scale``:
    the value of full scale in the format's units, as ``--full-scale``.
    ``verify=False``: a SigMF recording's data is measured without checking
    its ``core:sha512``, as ``--no-verify``. ``rate``: samples a
    second, for the figures in Hz. ``require``: limits such as
    ``"sinad_db>=55"``, a figure's JSON name, ``>=`` or ``<=``, a value.
    ``skip`` and ``samples``: measure only the samples from ``skip`` on,
    ``samples`` of them at most. ``histogram=True`` adds the linearity by
    the code histogram (``--histogram``: the report's ``histogram``), with
    ``converter_bits`` and ``dnl_resolution`` as ``--converter-bits`` and
    ``--dnl-resolution``; ``tones=2`` reads two tones and their products
    (``--tones 2``: the report's ``two_tones``). ``spectrum=True`` adds
    :attr:`Result.spectrum`: a dict of ``dbfs`` (float32, dBFS per bin,
    the peak of the bins in each of the report's plot columns over -0.5 to
    0.5 cycles a sample), ``frequency`` (their centres, in Hz with a rate,
    else in cycles a sample), and ``components``: the column of the tone,
    ``dc``, ``image``, ``worst_spur`` and each of the ``harmonics``.
    ``fold_harmonics=True``: a real signal's harmonics above half the rate
    are looked for where they alias to (``--fold-harmonics``).
    ``export``: a name (``str`` or path); the samples measured are written
    as the SigMF pair ``NAME.sigmf-meta``/``NAME.sigmf-data`` in cf32_le,
    full scale 1.0, as ``--export`` writes them; the result's ``export``,
    ``export_written`` and ``export_error`` say what became of it.

    ``channel``: of a SigMF recording of several channels, the one measured
    (counted from 0), as ``--channel``.

    ``threads``: the threads the measurement takes, as ``--threads`` (the
    processors available unless given; ``1``: the calling thread alone); the
    figures are the same on any number.

    The spectrum's settings, as the program's options of the same names
    (docs/measure.md): ``window`` (``"hann"``, ``"kaiser"`` with
    ``kaiser_beta``, ...), ``bins`` either side of each component,
    ``harmonics`` (the highest order), ``record``, ``record_start`` and
    ``averages``, ``tone_hz`` (the tone given, with a rate), ``band`` (a
    ``(low, high)`` pair in Hz, with a rate) and ``thd_noise_removed``.

    Returns the :class:`Result` (``file``: the path, or
    :data:`BUFFER_NAME`). A SigMF recording measured in parts (each of its
    channels without ``channel``, or segments at different frequencies or
    after a gap) and a ``.sigmf-collection`` give a list of results, one a
    part or recording, named as the program names them
    (``NAME.sigmf-meta[channel 1, segment 2]``). Raises ``OSError`` when the
    path cannot be read.
    """
    linearity = (histogram, converter_bits, dnl_resolution, tones)
    settings = _settings(window, kaiser_beta, bins, harmonics, record, record_start, averages, tone_hz, band,
                         thd_noise_removed)
    request = _request(format, rate, full_scale, require, skip, samples, spectrum, fold_harmonics, export, *linearity,
                       settings, threads)
    request.verify = bool(verify)
    path = _path(source)
    if channel is not None:
        if path is None:
            raise ValueError("channel= goes with a SigMF recording (a path); an array or bytes is one channel")
        request.take("--channel", str(_whole(channel, "channel")))
    if path is not None:
        outcome = _core.measure_path(path, request)
        if isinstance(outcome, list):
            return [_unreadable(_result(part, request)) for part in outcome]
        return _unreadable(_result(outcome, request))
    request.format, convert = _format_for(source, format)
    if convert:
        measurer = Measurer(format=request.format, rate=rate, full_scale=full_scale, require=require,
                            skip=skip, samples=samples, spectrum=spectrum, fold_harmonics=fold_harmonics,
                            export=export, histogram=histogram, converter_bits=converter_bits,
                            dnl_resolution=dnl_resolution, tones=tones, threads=threads, **settings)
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
        histogram: bool = False,
        converter_bits: int | None = None,
        dnl_resolution: float | None = None,
        tones: int = 1,
        name: str = BUFFER_NAME,
        fold_harmonics: bool = False,
        export=None,
        window: str | None = None,
        kaiser_beta: float | None = None,
        bins: int | None = None,
        harmonics: int | None = None,
        record: int | None = None,
        record_start: int | None = None,
        averages: int | None = None,
        tone_hz: float | None = None,
        band: tuple[float, float] | None = None,
        thd_noise_removed: bool = False,
        threads: int | None = None,
    ):
        settings = _settings(window, kaiser_beta, bins, harmonics, record, record_start, averages, tone_hz, band,
                             thd_noise_removed)
        self._options = (format, rate, full_scale, require, skip, samples, spectrum, fold_harmonics, export, histogram,
                         converter_bits, dnl_resolution, tones, settings, threads)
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
        if self._stream is None:
            self._start(_request_for(self._options, format))
        elif format != self._request.format:
            raise ValueError(f"a block in {format or _DEFAULT_FORMAT} after blocks in "
                             f"{self._request.format or _DEFAULT_FORMAT}")
        if convert:
            for part in _blocks_converted(block):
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
