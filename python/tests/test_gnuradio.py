"""The GNU Radio blocks in flowgraphs of GNU Radio's own sources: each result equal to the program's on the same
bytes, written by a file sink, and the messages' count and order as docs/gnuradio.md gives them.

Where GNU Radio is absent these tests are skipped, saying so; with QMT3642_GNURADIO_REQUIRED=1 (CI's GNU Radio
step) its absence is a failure instead."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import time

import numpy as np
import pytest

from conftest import flip_bits, lfsr_bytes, run_program, same_report

if os.environ.get("QMT3642_GNURADIO_REQUIRED") == "1":
    from gnuradio import analog, blocks, digital, gr
    import pmt
else:
    try:
        from gnuradio import analog, blocks, digital, gr
        import pmt
    except ImportError as error:
        pytest.skip(f"GNU Radio is not installed (Debian's gnuradio package): {error}", allow_module_level=True)

import qmt3642
import qmt3642.gnuradio as qgr

DOCS = pathlib.Path(__file__).resolve().parents[2] / "docs"
GRC = pathlib.Path(__file__).resolve().parents[2] / "grc"


def run(top, sink):
    """Runs the flowgraph to its end, with a message debug on the sink's result port; the messages it stored,
    as dicts."""
    debug = blocks.message_debug()
    top.msg_connect(sink, "result", debug, "store")
    top.run()
    return [pmt.to_python(debug.get_message(i)) for i in range(debug.num_messages())]


def file_sink(top, source, item_size, path):
    sink = blocks.file_sink(item_size, str(path), False)
    sink.set_unbuffered(False)
    top.connect(source, sink)
    return sink


def program_report(path, *arguments):
    reports, status, _ = run_program(*arguments, "-", data=pathlib.Path(path).read_bytes())
    assert len(reports) == 1
    return reports[0], status


# The LFSR source with O.150's mask for PRBS23 (x^23 + x^18 + 1: mask bits 22 and 17) and with its default
# mask for degree 23, named by the mask itself; each as bits one a byte, checked against the program on the
# bytes the file sink wrote.
LFSR_CASES = [
    ("o150_mask", 0x420000, "PRBS23"),
    ("default_mask", 0, None),
]


@pytest.mark.parametrize("name, mask, pattern", LFSR_CASES, ids=[case[0] for case in LFSR_CASES])
def test_lfsr_source_checked_as_the_program_checks_its_bytes(tmp_path, name, mask, pattern):
    top = gr.top_block()
    source = digital.glfsr_source_b(23, True, mask, 1)
    if pattern is None:
        pattern = f"0x{source.mask():x}"  # the mask the source uses, as --pattern names a GNU Radio mask
    head = blocks.head(gr.sizeof_char, 1_000_000)
    sink = qgr.prbs_check_sink(pattern=pattern, unpacked=True, every_bits=300_000)
    top.connect(source, head, sink)
    file_sink(top, head, gr.sizeof_char, tmp_path / "bits.bin")
    messages = run(top, sink)
    ours = sink.result()
    theirs, status = program_report(tmp_path / "bits.bin", "--capture", "--pattern", pattern)
    assert same_report(ours, theirs) and ours["status"] == status == 0
    assert ours["layout"] == "bits_lsb" and ours["as_named"] and ours["errors"] == 0
    # A running line after each 300,000 bits of input, in order; then the final result, posted from stop(),
    # which the message debug stores only if it had not stopped yet (GNU Radio orders neither first).
    running, final = messages[:3], messages[3:]
    assert [m["length_bytes"] for m in running] == [300_000, 600_000, 900_000]
    assert all(m["running"] for m in running)
    assert [m["bits_compared"] for m in running] == sorted(m["bits_compared"] for m in running)
    assert final in ([], [dict(ours)])


def test_packed_capture_with_errors_and_a_stop_rule(tmp_path):
    """Packed bytes with bit errors, from a vector source: the counts are the program's on the same bytes;
    stop_after_bits ends the flowgraph, and the final result is posted then, after the running lines."""
    data = flip_bits(lfsr_bytes(23, 18, 200_000), [80_000, 80_001, 400_000, 1_200_000])
    top = gr.top_block()
    source = blocks.vector_source_b(list(data), True)  # repeated: the stop rule ends the flowgraph
    sink = qgr.prbs_check_sink(pattern="PRBS23", stop_after_bits=1_500_000, every_bits=400_000,
                               require=["errors<=10"], bit_rate=155_520_000)
    top.connect(source, sink)
    messages = run(top, sink)
    ours = sink.result()
    assert ours["ended_by"] == "bits" and ours["errors"] == 4
    # The program on the bytes the block took, with the same options.
    (tmp_path / "cap.bin").write_bytes(data)
    theirs, status = program_report(tmp_path / "cap.bin", "--capture", "--pattern", "PRBS23", "--require",
                                    "errors<=10", "--bit-rate", "155520000", "--stop-after-bits", "1500000")
    assert same_report(ours, theirs) and status == ours["status"] == 0
    assert [m.get("running", False) for m in messages] == [True, True, True, False]
    assert [m["length_bytes"] for m in messages[:3]] == [50_000, 100_000, 150_000]
    assert messages[-1] == dict(ours)


def test_every_seconds_posts_running_lines():
    top = gr.top_block()
    source = digital.glfsr_source_b(23, True, 0x420000, 1)
    sink = qgr.prbs_check_sink(unpacked=True, every_seconds=1e-6, stop_after_bits=2_000_000)
    top.connect(source, sink)
    messages = run(top, sink)
    assert len(messages) >= 2 and all(m["running"] for m in messages[:-1]) and "verdict" in messages[-1]
    lengths = [m["length_bytes"] for m in messages]
    assert lengths == sorted(lengths)


def test_result_while_running_and_after_top_stop():
    """result() from another thread while the flowgraph runs; top.stop() ends it, and the final result (from
    stop()) is what result() gives from then on."""
    top = gr.top_block()
    source = digital.glfsr_source_b(23, True, 0x420000, 1)
    sink = qgr.prbs_check_sink(pattern="PRBS23", unpacked=True)
    top.connect(source, sink)
    top.start()
    try:
        for _ in range(500):
            running = sink.result()
            if running.get("bits_compared", 0) > 100_000:
                break
            time.sleep(0.01)
    finally:
        top.stop()
        top.wait()
    assert running["verdict"] == "prbs_capture" and running["errors"] == 0
    final = sink.result()
    assert final["length_bytes"] >= running["length_bytes"] and final["bits_compared"] >= running["bits_compared"]
    assert final.ok and sink.result() is final


def tone_flowgraph(kind, samples, rate):
    """A signal source plus noise, of `samples` samples: complex or float."""
    top = gr.top_block()
    if kind == "complex":
        tone = analog.sig_source_c(rate, analog.GR_COS_WAVE, 12_345.0, 0.5)
        noise = analog.noise_source_c(analog.GR_GAUSSIAN, 1e-3, 7)
        add, size = blocks.add_cc(), gr.sizeof_gr_complex
    else:
        tone = analog.sig_source_f(rate, analog.GR_COS_WAVE, 12_345.0, 0.5)
        noise = analog.noise_source_f(analog.GR_GAUSSIAN, 1e-3, 7)
        add, size = blocks.add_ff(), gr.sizeof_float
    head = blocks.head(size, samples)
    top.connect(tone, (add, 0))
    top.connect(noise, (add, 1))
    top.connect(add, head)
    return top, head, size


@pytest.mark.parametrize("kind, format", [("complex", "cf32_le"), ("float", "rf32_le")])
def test_tone_measured_a_block_at_a_time_as_the_program_measures_each(tmp_path, kind, format):
    block, rate = 65_536, 1e6
    top, head, size = tone_flowgraph(kind, 3 * block + 5_000, rate)
    sink = qgr.measure_sink(input_type=kind, block_samples=block, rate=rate, require=["sinad_db>=40"])
    top.connect(head, sink)
    file_sink(top, head, size, tmp_path / "samples.bin")
    messages = run(top, sink)
    data = (tmp_path / "samples.bin").read_bytes()
    options = ("--measure", "--format", format, "--rate", "1000000", "--require", "sinad_db>=40")
    # One message a whole block, in order, each the program's measurement of that block's samples alone.
    assert len(messages) in (3, 4)
    for index, message in enumerate(messages[:3]):
        (tmp_path / "block.bin").write_bytes(data[index * block * size : (index + 1) * block * size])
        theirs, status = program_report(tmp_path / "block.bin", *options)
        assert json.dumps(message) == json.dumps(theirs) and status == 0, index
    # From stop(): the samples after the last whole block, which result() then gives.
    last = sink.result()
    assert last["samples"] == 5_000
    (tmp_path / "block.bin").write_bytes(data[3 * block * size :])
    theirs, _ = program_report(tmp_path / "block.bin", *options)
    assert same_report(last, theirs)
    assert messages[3:] in ([], [dict(last)])  # stored if the message debug had not stopped yet


def test_whole_stream_is_one_measurement_from_stop(tmp_path):
    top, head, size = tone_flowgraph("complex", 100_000, 2e6)
    sink = qgr.measure_sink(block_samples=0, rate=2e6)
    top.connect(head, sink)
    file_sink(top, head, size, tmp_path / "samples.bin")
    assert sink.result() is None
    messages = run(top, sink)
    theirs, _ = program_report(tmp_path / "samples.bin", "--measure", "--format", "cf32_le", "--rate", "2e6")
    assert same_report(sink.result(), theirs) and sink.result()["samples"] == 100_000
    assert messages in ([], [dict(sink.result())])  # posted from stop()


BAD_OPTIONS = [
    ("prbs_check_sink", {"pattern": "PRBS99"}, ValueError, "--pattern PRBS99: "),
    ("prbs_check_sink", {"polarity": "upside"}, ValueError, "--polarity"),
    ("prbs_check_sink", {"require": ["errors=>1"]}, ValueError, "errors=>1"),
    ("prbs_check_sink", {"every_bits": 12}, ValueError, "every_bits must be a whole number of input bytes"),
    ("prbs_check_sink", {"every_seconds": -1}, ValueError, "every_seconds must be 0 (never) or more"),
    ("prbs_check_sink", {"until": "errors<=1"}, ValueError, "--until"),
    ("prbs_check_sink", {"confidence": 10}, ValueError, "--confidence"),
    ("measure_sink", {"input_type": "short"}, ValueError, "input_type is 'complex' or 'float'"),
    ("measure_sink", {"block_samples": -1}, ValueError, "block_samples must be a whole number"),
    ("measure_sink", {"window": "square"}, ValueError, "unknown window 'square'"),
    ("measure_sink", {"rate": -5}, ValueError, "rate"),
    ("measure_sink", {"require": ["sinad>=1"]}, ValueError, "sinad"),
    ("measure_sink", {"tones": 3}, ValueError, "--tones"),
]


@pytest.mark.parametrize("block, options, error, words", BAD_OPTIONS)
def test_bad_options_raise_in_the_programs_words(block, options, error, words):
    with pytest.raises(error) as raised:
        getattr(qgr, block)(**options)
    assert words in str(raised.value) and "\n" not in str(raised.value)


def test_parameters_of_the_definitions_are_the_blocks_keywords():
    import inspect
    import yaml

    for block in ("prbs_check_sink", "measure_sink"):
        definition = yaml.safe_load((GRC / f"qmt3642_{block}.block.yml").read_text())
        keywords = list(inspect.signature(getattr(qgr, block).__init__).parameters)[1:]
        assert sorted(p["id"] for p in definition["parameters"]) == sorted(keywords), block


def test_to_pmt_keeps_keys_order_and_types():
    result = qmt3642.check(lfsr_bytes(23, 18, 20_000), capture=True, require=["errors==0"])
    message = qgr.to_pmt(result)
    assert pmt.is_dict(message)
    assert json.dumps(pmt.to_python(message)) == json.dumps(result)
    assert pmt.is_vector(pmt.dict_ref(message, pmt.intern("taps"), pmt.PMT_NIL))
    assert pmt.eq(qgr.to_pmt(None), pmt.PMT_NIL) and pmt.to_python(qgr.to_pmt((1 << 64) - 1)) == (1 << 64) - 1


def test_example_flowgraph_compiles_with_grcc_and_runs(tmp_path):
    """docs/gnuradio_example.grc through GNU Radio Companion's compiler, with the blocks' definitions on its
    path; the flowgraph it writes runs, and prints each sink's messages."""
    grcc = shutil.which("grcc")
    assert grcc, "grcc (Debian's gnuradio package) is not on PATH"
    environment = dict(os.environ, GRC_BLOCKS_PATH=str(GRC))
    environment.pop("DISPLAY", None)
    done = subprocess.run([grcc, "-o", str(tmp_path), str(DOCS / "gnuradio_example.grc")],
                          capture_output=True, text=True, env=environment, check=False, timeout=120)
    output = done.stdout + done.stderr
    assert done.returncode == 0, output
    # grcc writes a flowgraph without a block it does not know: each warning is the one about flow control.
    warnings = [line for line in output.splitlines() if "Warning" in line or "Error" in line]
    assert all("may not have flow control" in line for line in warnings), output
    script = tmp_path / "qmt3642_example.py"
    code = script.read_text()
    assert "qmt3642.gnuradio.prbs_check_sink(" in code and "qmt3642.gnuradio.measure_sink(" in code
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, check=False, timeout=120)
    assert done.returncode == 0, done.stderr
    printed = [line for line in done.stdout.splitlines() if line.startswith("((file . -)")]
    # Four running lines and the final result of the PRBS sink (its stop rule), two blocks measured.
    assert [("running . #t" in line, "verdict . measured" in line) for line in printed].count((True, False)) == 4
    assert sum("(verdict . prbs_capture) (status . 0)" in line for line in printed) == 1
    assert sum("(verdict . measured) (status . 0)" in line for line in printed) == 2
