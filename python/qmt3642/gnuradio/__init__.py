"""GNU Radio blocks over the checker: a PRBS sink and a measurement sink.

:class:`prbs_check_sink` checks a stream of bytes (packed, or one bit a byte
as GNU Radio's LFSR sources give them) as :class:`qmt3642.Checker` does, and
:class:`measure_sink` measures the tone in each block of N complex or real
samples as :class:`qmt3642.Measurer` does. Each posts its figures on a
message port named ``result``, as PMT dictionaries of the JSON report's
fields (:func:`to_pmt`), and gives the latest from ``result()``.

GNU Radio is imported when a block is first asked for, not with this
package, so ``import qmt3642`` (and ``import qmt3642.gnuradio``) work
without it; docs/gnuradio.md tells what each message holds.
"""

from __future__ import annotations

__all__ = ["measure_sink", "prbs_check_sink", "to_pmt"]


def __getattr__(name: str):
    if name not in __all__:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    try:
        from . import _blocks
    except ImportError as error:
        if error.name is None or not error.name.split(".")[0] in ("gnuradio", "pmt"):
            raise
        raise ImportError(
            f"qmt3642.gnuradio.{name} needs GNU Radio's Python modules (Debian's gnuradio package): {error}",
            name=error.name,
        ) from error
    return getattr(_blocks, name)


def __dir__():
    return sorted(list(globals()) + __all__)
