"""The blocks themselves: imported by qmt3642.gnuradio when one is first asked for."""

from __future__ import annotations

import queue
import sys
import threading
import time

import numpy as np
import pmt
from gnuradio import gr

import qmt3642

#: The blocks' message port, where every result is posted.
RESULT_PORT = "result"


def to_pmt(value):
    """A result (or any of its values) as a PMT: a dict as a PMT dictionary of the same keys, in the same order
    (``pmt.to_python`` gives the dict back as it was); a list as a PMT vector of its items, converted alike (a
    result's ``limits``, ``taps``, ``harmonics``); a string as a symbol; ``None`` as ``pmt.PMT_NIL``; ``True`` and
    ``False`` as PMT booleans; an integer as a long (an unsigned 64-bit one past 2**63 - 1); a float as a double."""
    if value is None:
        return pmt.PMT_NIL
    if isinstance(value, bool):
        return pmt.from_bool(value)
    if isinstance(value, int):
        return pmt.from_long(value) if value < (1 << 63) else pmt.from_uint64(value)
    if isinstance(value, float):
        return pmt.from_double(value)
    if isinstance(value, str):
        return pmt.intern(value)
    if isinstance(value, dict):
        out = pmt.make_dict()
        for key, item in reversed(value.items()):  # a PMT dictionary puts each key added first
            out = pmt.dict_add(out, pmt.intern(str(key)), to_pmt(item))
        return out
    if isinstance(value, (list, tuple)):
        out = pmt.make_vector(len(value), pmt.PMT_NIL)
        for index, item in enumerate(value):
            pmt.vector_set(out, index, to_pmt(item))
        return out
    raise TypeError(f"a result holds no {type(value).__name__}")


def _none_if_empty(value):
    """GNU Radio Companion's empty field (``''``) or ``0`` as "not given"."""
    return None if value in ("", 0) or value is None else value


def _interval(value, what: str) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{what} must be a number")
    if not value >= 0:  # NaN too
        raise ValueError(f"{what} must be 0 (never) or more, not {value}")
    return float(value)


class prbs_check_sink(gr.sync_block):
    """A PRBS capture checked as it streams: :class:`qmt3642.Checker` as a GNU Radio sink of bytes.

    The input is bytes, packed (eight bits a byte) or one bit a byte (``unpacked=True``, as
    ``digital.glfsr_source_b`` gives them); the checker finds the layout itself, as it does in a file.
    ``pattern``, ``polarity``, ``bit_rate``, ``require``, ``confidence``, ``stop_after_bits`` and ``until`` are
    :func:`qmt3642.check`'s (``test_file_check --capture``'s options); ``''``, ``0`` or ``None`` leaves one out.

    On the message port ``result``: the running line's fields (``"running": True``) after every ``every_bits``
    bits of input (counted as the input holds them: eight a byte, or one with ``unpacked``) and at the first block
    ``every_seconds`` or more after the line before; then the final result, once: when a stop rule ends the
    stream (the block then ends the flowgraph, as ``blocks.head`` does), else from ``stop()``. :meth:`result` is
    the report on the stream so far, the final one once the flowgraph has stopped.
    """

    def __init__(self, pattern=None, polarity=None, bit_rate=None, require=(), confidence=None,
                 stop_after_bits=None, until=None, unpacked=False, every_bits=0, every_seconds=0.0):
        gr.sync_block.__init__(self, name="qmt3642_prbs_check_sink", in_sig=[np.uint8], out_sig=None)
        self._bits_a_byte = 1 if unpacked else 8
        every_bits = _interval(every_bits, "every_bits")
        if every_bits != int(every_bits) or int(every_bits) % self._bits_a_byte:
            raise ValueError(f"every_bits must be a whole number of input bytes ({self._bits_a_byte} bits each), "
                             f"not {every_bits:g}")
        self._every_bytes = int(every_bits) // self._bits_a_byte
        self._every_seconds = _interval(every_seconds, "every_seconds")
        if polarity == "any":
            polarity = None
        self._checker = qmt3642.Checker(
            capture=True, bit_rate=_none_if_empty(bit_rate), require=require, confidence=_none_if_empty(confidence),
            stop_after_bits=_none_if_empty(stop_after_bits), until=_none_if_empty(until),
            pattern=_none_if_empty(pattern), polarity=_none_if_empty(polarity))
        self._lock = threading.Lock()
        self._final = None
        self._next_post = self._every_bytes
        self._last_time = time.monotonic()
        self.message_port_register_out(pmt.intern(RESULT_PORT))

    def _post(self, fields: dict) -> None:
        self.message_port_pub(pmt.intern(RESULT_PORT), to_pmt(fields))

    def _finish(self) -> None:
        """The final result, posted once."""
        with self._lock:
            if self._final is not None:
                return
            self._final = self._checker.result()
        self._post(self._final)

    def work(self, input_items, output_items):
        block = input_items[0]
        checker = self._checker
        done = 0
        while done < len(block):
            if self._every_bytes:
                end = min(len(block), self._next_post - checker.length + done)
            else:
                end = len(block)
            checker.feed(block[done:end])
            done = end
            if checker.ended is not None:
                self._finish()
                return -1  # WORK_DONE: the flowgraph ends, as blocks.head ends it
            if self._every_bytes and checker.length == self._next_post:
                self._next_post += self._every_bytes
                self._last_time = time.monotonic()
                self._post(checker.running())
        if self._every_seconds and time.monotonic() - self._last_time >= self._every_seconds:
            self._last_time = time.monotonic()
            self._post(checker.running())
        return len(block)

    def stop(self):
        self._finish()
        return True

    def result(self) -> qmt3642.Result:
        """The report on the stream so far, as :meth:`qmt3642.Checker.result`; the final one after ``stop()``."""
        with self._lock:
            if self._final is not None:
                return self._final
        return self._checker.result()


# The samples a measure_sink's work() may have handed to its feeder thread before it waits for it: some
# 0.4 s at 10 Msample/s, more than a spectrum's record of 2^20 samples takes to measure.
_WAITING_SAMPLES = 1 << 22


class measure_sink(gr.sync_block):
    """The tone measured in each block of ``block_samples`` samples: :class:`qmt3642.Measurer` as a GNU Radio sink.

    ``input_type`` is ``"complex"`` (``complex64``, measured as cf32_le) or ``"float"`` (a real signal, ``float32``,
    as rf32_le); full scale is 1.0 unless ``full_scale`` says otherwise. ``rate``, ``full_scale``, ``require``,
    ``tones``, ``fold_harmonics`` and the spectrum's settings are :func:`qmt3642.measure`'s (``test_file_check
    --measure``'s options); ``None`` leaves one out, and so do ``0`` for ``rate`` and ``full_scale`` and ``''`` for
    ``window`` (GNU Radio Companion's empty field).

    Each block of ``block_samples`` samples is measured on its own, and its result posted on the message port
    ``result`` as it ends; from ``stop()``, the samples since the last whole block, if any, are measured and posted
    too (with ``block_samples=0`` every sample is one block: one result, from ``stop()``). :meth:`result` is the
    last result posted, or ``None`` before the first. A thread of the block's own measures the samples
    ``work()`` copies to it, so that a block's spectrum does not hold up the flowgraph.
    """

    def __init__(self, input_type="complex", block_samples=1 << 22, rate=None, full_scale=None, require=(),
                 tones=1, fold_harmonics=False, window=None, kaiser_beta=None, bins=None, harmonics=None,
                 record=None, record_start=None, averages=None, tone_hz=None, band=None, thd_noise_removed=False):
        types = {"complex": np.complex64, "float": np.float32}
        if input_type not in types:
            raise ValueError(f"input_type is 'complex' or 'float', not {input_type!r}")
        if isinstance(block_samples, bool) or not isinstance(block_samples, (int, np.integer)) or block_samples < 0:
            raise ValueError(f"block_samples must be a whole number of samples, 0 (the whole stream) or more, "
                             f"not {block_samples!r}")
        gr.sync_block.__init__(self, name="qmt3642_measure_sink", in_sig=[types[input_type]], out_sig=None)
        self._block_samples = int(block_samples)
        self._options = dict(
            rate=_none_if_empty(rate), full_scale=_none_if_empty(full_scale), require=require, tones=tones,
            fold_harmonics=bool(fold_harmonics), window=_none_if_empty(window), kaiser_beta=kaiser_beta,
            bins=bins, harmonics=harmonics, record=record, record_start=record_start, averages=averages,
            tone_hz=tone_hz, band=band, thd_noise_removed=bool(thd_noise_removed))
        # GNU Radio's samples are in the machine's byte order.
        order = "_le" if sys.byteorder == "little" else "_be"
        self._format = ("cf32" if input_type == "complex" else "rf32") + order
        self._measurer = self._new_measurer()  # the options' errors raise here, in the program's words
        self._fed = 0
        self._lock = threading.Lock()
        self._last = None
        # The samples work() has taken and the feeder thread has yet to feed, copies in order: once they are
        # _WAITING_SAMPLES or more, work() waits for the feeder.
        self._queue = queue.Queue()
        self._waiting = 0
        self._fed_some = threading.Condition()
        self._feeder = None
        self._error = None
        self.message_port_register_out(pmt.intern(RESULT_PORT))

    def _new_measurer(self) -> qmt3642.Measurer:
        return qmt3642.Measurer(format=self._format, **self._options)

    def _measured(self) -> None:
        """The block so far measured and posted; the next one starts. The feeder is idle then."""
        result = self._measurer.result()
        with self._lock:
            self._last = result
        self._measurer = self._new_measurer()
        self._fed = 0
        self.message_port_pub(pmt.intern(RESULT_PORT), to_pmt(result))

    def _feed_samples(self) -> None:
        """The feeder thread: takes the copies work() queues, in order, into the block's Measurer. The Measurer
        lets the GIL go while it works, so the flowgraph's threads run meanwhile: the spectrum of a block's record
        is taken here, not in work()."""
        while True:
            samples = self._queue.get()
            try:
                if samples is None:
                    return
                if self._error is None:
                    self._measurer.feed(samples)
            except Exception as error:  # raised again by work(), in the flowgraph's thread
                self._error = error
            finally:
                if samples is not None:
                    with self._fed_some:
                        self._waiting -= len(samples)
                        if self._waiting <= _WAITING_SAMPLES // 2:  # work() goes on once half are fed
                            self._fed_some.notify()
                self._queue.task_done()

    def _queue_samples(self, samples) -> None:
        if self._feeder is None:
            self._feeder = threading.Thread(target=self._feed_samples, name=f"{self.name()} feeder", daemon=True)
            self._feeder.start()
        with self._fed_some:
            if self._waiting >= _WAITING_SAMPLES:
                self._fed_some.wait_for(lambda: self._waiting <= _WAITING_SAMPLES // 2)
            self._waiting += len(samples)
        self._queue.put(np.array(samples))  # a copy: GNU Radio reuses its buffer once work() returns

    def _caught_up(self) -> None:
        """Waits until the feeder has fed every sample queued."""
        self._queue.join()
        if self._error is not None:
            raise self._error

    def work(self, input_items, output_items):
        samples = input_items[0]
        done = 0
        while done < len(samples):
            end = len(samples)
            if self._block_samples:
                end = min(end, done + self._block_samples - self._fed)
            self._queue_samples(samples[done:end])
            self._fed += end - done
            done = end
            if self._fed == self._block_samples:
                self._caught_up()
                self._measured()  # posted from work(), so that the flowgraph's blocks get it
        return len(samples)

    def stop(self):
        try:
            if self._feeder is not None:
                self._caught_up()
            if self._fed or (not self._block_samples and self._last is None):
                self._measured()
        finally:
            if self._feeder is not None:
                self._queue.put(None)
                self._feeder.join()
                self._feeder = None
        return True

    def result(self) -> qmt3642.Result | None:
        """The last measurement posted: of the last whole block, or after ``stop()`` of the samples after it."""
        with self._lock:
            return self._last
