#!/usr/bin/python3
"""Throughput of the GNU Radio sinks (qmt3642.gnuradio) against GNU Radio's own null sink on the same source.

    taskset -c 5 bench/gnuradio_bench.py [BUILD_DIR] [ROUNDS]

Each flowgraph is a vector source repeating a prepared block (a PRBS23 capture, packed or one bit a byte, from
GNU Radio's LFSR; a complex or real tone with noise) through blocks.head, into the sink or into a null sink;
the time of each run (the best of ROUNDS, 3 by default) gives the items a second. Run it on one core
(taskset), as the sink has to keep up there: the figures are what one core of the flowgraph's threads gives.
Then the measurement sink fed at 10 Msample/s by blocks.throttle, and the longest of its work() calls: how
long a live source's samples waited for it.
"""

import os
import sys
import time

build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "release")
sys.path.insert(0, os.path.join(build, "python"))
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3

import numpy as np  # noqa: E402
from gnuradio import blocks, digital, gr  # noqa: E402

import qmt3642.gnuradio as qgr  # noqa: E402


def lfsr_bits(count):
    top = gr.top_block()
    source, head, sink = digital.glfsr_source_b(23, True, 0x420000, 1), blocks.head(1, count), blocks.vector_sink_b()
    top.connect(source, head, sink)
    top.run()
    return np.array(sink.data(), np.uint8)


def tone(kind, count):
    """A tone of a whole number of cycles in `count` samples, so that the source repeats it seamlessly."""
    n = np.arange(count)
    rng = np.random.default_rng(1)
    cycles = 12_897 / count
    if kind == "complex":
        noise = rng.standard_normal(count) + 1j * rng.standard_normal(count)
        return (0.5 * np.exp(2j * np.pi * cycles * n) + 1e-3 * noise).astype(np.complex64)
    return (0.5 * np.cos(2 * np.pi * cycles * n) + 1e-3 * rng.standard_normal(count)).astype(np.float32)


def timed(source_of, item_size, items, sink_of):
    best = None
    for _ in range(rounds):
        top = gr.top_block()
        source, head, sink = source_of(), blocks.head(item_size, items), sink_of()
        top.connect(source, head, sink)
        start = time.perf_counter()
        top.run()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
        if hasattr(sink, "result"):  # what was timed was a clean capture, or a tone measured
            result = sink.result()
            assert result["status"] == 0 and result["verdict"] in ("prbs_capture", "measured"), dict(result)
    return items / best


# One period of PRBS23, and eight of them packed (a whole number of bytes), so that the sources repeat them
# seamlessly.
bits = lfsr_bits((1 << 23) - 1)
packed = np.packbits(np.tile(bits, 8))
complex_tone, real_tone = tone("complex", 1 << 20), tone("float", 1 << 20)
cases = [
    ("prbs_check_sink, packed bytes", "Mbit/s", 8, gr.sizeof_char, 100_000_000,
     lambda: blocks.vector_source_b(packed.tolist(), True), lambda: qgr.prbs_check_sink(pattern="PRBS23")),
    ("prbs_check_sink, one bit a byte", "Mbit/s", 1, gr.sizeof_char, 100_000_000,
     lambda: blocks.vector_source_b(bits.tolist(), True),
     lambda: qgr.prbs_check_sink(pattern="PRBS23", unpacked=True)),
    ("measure_sink, complex64, blocks of 2^22 (the default)", "Msample/s", 1, gr.sizeof_gr_complex, 40_000_000,
     lambda: blocks.vector_source_c(complex_tone.tolist(), True), lambda: qgr.measure_sink(rate=61.44e6)),
    ("measure_sink, complex64, blocks of 2^20", "Msample/s", 1, gr.sizeof_gr_complex, 40_000_000,
     lambda: blocks.vector_source_c(complex_tone.tolist(), True),
     lambda: qgr.measure_sink(rate=61.44e6, block_samples=1 << 20)),
    ("measure_sink, complex64, blocks of 2^20, record 2^16", "Msample/s", 1, gr.sizeof_gr_complex, 40_000_000,
     lambda: blocks.vector_source_c(complex_tone.tolist(), True),
     lambda: qgr.measure_sink(rate=61.44e6, block_samples=1 << 20, record=1 << 16)),
    ("measure_sink, float32, blocks of 2^22", "Msample/s", 1, gr.sizeof_float, 40_000_000,
     lambda: blocks.vector_source_f(real_tone.tolist(), True),
     lambda: qgr.measure_sink(input_type="float", rate=61.44e6)),
]
print(f"GNU Radio {gr.version()}, best of {rounds}, cores {sorted(os.sched_getaffinity(0))}")
print(f"| sink, input | sink ({'unit'}) | null sink | sink / null sink |")
print("|---|---|---|---|")
for name, unit, bits_an_item, item_size, items, source_of, sink_of in cases:
    ours = timed(source_of, item_size, items, sink_of) * bits_an_item / 1e6
    null = timed(source_of, item_size, items, lambda: blocks.null_sink(item_size)) * bits_an_item / 1e6
    print(f"| {name} | {ours:,.0f} {unit} | {null:,.0f} {unit} | {ours / null:.2f} |", flush=True)

# A live source's view: the samples at 10 Msample/s (blocks.throttle), 2 s of them, and the longest the
# measurement sink's work() kept them waiting.
top = gr.top_block()
source, throttle = blocks.vector_source_c(complex_tone.tolist(), True), blocks.throttle(gr.sizeof_gr_complex, 10e6)
head, sink = blocks.head(gr.sizeof_gr_complex, 20_000_000), qgr.measure_sink(rate=10e6)
calls = []
work = sink.work


def timed_work(input_items, output_items):
    start = time.perf_counter()
    taken = work(input_items, output_items)
    calls.append(time.perf_counter() - start)
    return taken


sink.work = timed_work
top.connect(source, throttle, head, sink)
top.run()
print(f"\nmeasure_sink at 10 Msample/s: {len(calls):,} calls of work(), the longest {max(calls) * 1e3:.1f} ms, "
      f"{sum(c > 0.005 for c in calls)} over 5 ms")
