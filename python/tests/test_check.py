"""check() and Checker against test_file_check --json, on every verdict."""

import os
import random
import threading

import numpy as np
import pytest
import qmt3642
from conftest import flip_bits, lfsr_bytes, run_program, same_report, shift_bits

PRBS = qmt3642.prbs11_file()


def tone_window(first, count, bit=0):
    return shift_bits(qmt3642.tone_groups(first, count + 1), bit)[: count * 5]


# (name, bytes, options): every verdict of the checker's table but unreadable.
STREAMS = [
    ("exact", PRBS, {}),
    ("exact pairswap", qmt3642.prbs11_file(pairswap=True), {}),
    ("damaged", flip_bits(PRBS[:-2], [8000, 9001]), {}),
    ("tone capture, clean", qmt3642.tone_groups(49_999_000, 1000), {}),
    ("prbs capture", flip_bits(PRBS[233:4300], [1000, 2000, 2001]), {"capture": True}),
    ("prbs9 lost bit, G.821", lfsr_bytes(9, 5, 20000)[:9000] + shift_bits(lfsr_bytes(9, 5, 20000), 3)[9000:],
     {"bit_rate": 155_520_000}),
    ("reversed", lfsr_bytes(11, 2, 5000), {}),
    ("prbs too short", PRBS[233:350], {"capture": True}),
    ("prbs capture, limits met", flip_bits(PRBS[233:4300], [1000, 2000, 2001]), {"require": ["errors==3", "relocks<1"]}),
    ("prbs capture, a limit missed", flip_bits(PRBS[233:4300], [1000]), {"require": "bit_error_ratio<=1e-12"}),
    ("exact file, limits", PRBS, {"require": ["errors==0"]}),
    ("tone capture, limits", qmt3642.tone_groups(49_999_000, 1000), {"require": ["errors==0", "relocks==0"]}),
    ("prbs too short, limits", PRBS[233:350], {"require": ["errors==0"]}),
    ("tone capture", flip_bits(tone_window(123_456, 40_000, 17), [7983, 20_000]), {}),
    ("tone lost group", qmt3642.tone_groups(1000, 20_000) + qmt3642.tone_groups(21_001, 20_000), {}),
    ("tone inverted", bytes(255 - b for b in qmt3642.tone_groups(5000, 5000)), {}),
    ("tone too short", tone_window(290_286, 400, 3), {}),
    ("random", random.Random(7).randbytes(100_000), {}),
    ("empty", b"", {}),
    ("prbs, stopped after bits", PRBS * 2, {"capture": True, "stop_after_bits": 100_000}),
    ("prbs, until proved", PRBS * 2, {"until": "bit_error_ratio_bound<=2e-4"}),
    ("prbs, until failed", flip_bits(PRBS, [20_000]), {"until": "bit_error_ratio_bound<=1e-5"}),
    ("prbs, confidence", flip_bits(PRBS[233:4300], [1000]), {"capture": True, "confidence": 99.9}),
    ("named reverse, clean", lfsr_bytes(11, 2, 5000), {"pattern": "PRBS11-reversed"}),
    ("named polynomial", lfsr_bytes(10, 3, 5000), {"pattern": "x^10 + x^3 + 1"}),
    ("named, another found", lfsr_bytes(9, 5, 5000), {"pattern": "PRBS7"}),
    ("named mask, other polarity", lfsr_bytes(9, 5, 5000), {"pattern": "0x110", "polarity": "inverted"}),
    ("named polynomial, nothing found", lfsr_bytes(10, 3, 5000), {"pattern": "x^10+x^7+1"}),
]


def program_options(options):
    arguments = ["--capture"] if options.get("capture") else []
    if "bit_rate" in options:
        arguments += ["--bit-rate", str(options["bit_rate"])]
    require = options.get("require", [])
    for limit in [require] if isinstance(require, str) else require:
        arguments += ["--require", limit]
    for keyword in ("confidence", "stop_after_bits", "until"):
        if keyword in options:
            arguments += ["--" + keyword.replace("_", "-"), str(options[keyword])]
    for name in ("pattern", "polarity"):
        if name in options:
            arguments += ["--" + name, options[name]]
    return arguments


@pytest.mark.parametrize("name, data, options", STREAMS, ids=[s[0] for s in STREAMS])
def test_check_gives_the_programs_report(tmp_path, name, data, options):
    (expected,), status, _ = run_program(*program_options(options), "-", data=data)
    result = qmt3642.check(data, **options)
    assert same_report(result, expected)
    assert result["status"] == status
    path = tmp_path / "capture.bin"
    path.write_bytes(data)
    (from_file,), _, _ = run_program(*program_options(options), str(path))
    assert same_report(qmt3642.check(path, **options), from_file)
    assert same_report(qmt3642.check(str(path), **options), from_file)


def test_every_verdict_is_covered():
    verdicts = {qmt3642.check(data, **options)["verdict"] for _, data, options in STREAMS}
    assert verdicts == {"exact_file", "damaged_file", "prbs_capture", "tone_capture", "too_short",
                        "not_recognised", "empty"}


def test_every_result_ends_with_the_report_version():
    for _, data, options in STREAMS:
        result = qmt3642.check(data, **options)
        assert list(result)[-1] == "report_version" and result["report_version"] == qmt3642.REPORT_VERSION


def test_buffers_of_every_kind_give_the_same_report():
    import numpy as np

    data = STREAMS[4][1]
    whole = qmt3642.check(data, capture=True)
    for buffer in (bytearray(data), memoryview(data), np.frombuffer(data, np.uint8),
                   np.frombuffer(data + b"\0", np.uint8)[:-1][::1]):
        assert qmt3642.check(buffer, capture=True) == whole
    strided = np.frombuffer(bytes(b for pair in zip(data, data) for b in pair), np.uint8)[::2]
    assert qmt3642.check(strided, capture=True) == whole


def test_report_lines_are_the_programs():
    result = qmt3642.check(STREAMS[4][1], capture=True)
    assert qmt3642.report_lines(result)[0].startswith("-: PRBS11 capture (prbs11_gen's pattern)")
    with pytest.raises(TypeError):
        qmt3642.report_lines(dict(result))


@pytest.mark.parametrize("name", ["prbs capture", "prbs9 lost bit, G.821", "tone capture", "tone lost group",
                                  "prbs capture, limits met"])
def test_checker_fed_in_random_pieces_gives_the_whole_result(name):
    _, data, options = next(s for s in STREAMS if s[0] == name)
    rng = random.Random(name)
    checker = qmt3642.Checker(**options)
    at = 0
    while at < len(data):
        size = rng.choice([0, 1, 2, 3, 5, 7, 64, 1000, 4099, 65536])
        checker.feed(data[at : at + size])
        at += size
    assert checker.length == len(data)
    assert checker.result() == qmt3642.check(data, **options)
    assert qmt3642.report_lines(checker.result()) == qmt3642.report_lines(qmt3642.check(data, **options))


def test_running_gives_the_running_lines_fields(monkeypatch):
    monkeypatch.setenv("QMT3642_CLOCK", "2026-01-01T00:00:00Z")  # the n-th call at n seconds
    checker = qmt3642.Checker(capture=True, require="errors<=1")
    assert checker.running() == {"file": "-", "running": True, "time": "2026-01-01T00:00:01.000Z",
                                 "elapsed_seconds": 1.0, "length_bytes": 0, "interval_bits_compared": 0,
                                 "interval_errors": 0, "limit_states": {"errors<=1": "not_yet_provable"},
                                 "report_version": qmt3642.REPORT_VERSION}
    checker.feed(PRBS[233:4300])
    running = checker.running()
    assert running["length_bytes"] == 4067 and running["pattern"] == "PRBS11" and running["errors"] == 0
    assert running["time"] == "2026-01-01T00:00:02.000Z" and running["confidence"] == 95
    assert running["interval_bits_compared"] == running["bits_compared"]
    assert running["limit_states"] == {"errors<=1": "met_so_far"}
    checker.feed(flip_bits(PRBS[4300:8300], [100, 200]))
    running = checker.running()
    assert running["interval_bits_compared"] == 32_000 and running["interval_errors"] == 2
    assert running["limit_states"] == {"errors<=1": "not_met"}  # errors only grow


def test_checker_ends_by_its_rules_and_lets_the_rest_go():
    checker = qmt3642.Checker(capture=True, stop_after_bits=50_000)
    checker.feed(PRBS[:5000])
    assert checker.ended is None
    checker.feed(PRBS[5000:20000])
    assert checker.ended == "bits" and 50_000 <= checker.result()["bits_compared"] < 50_064
    length = checker.length
    checker.feed(PRBS)
    assert checker.length == length and checker.result()["ended_by"] == "bits"
    assert "stopped_by_hand" not in checker.result()
    until = qmt3642.Checker(until="bit_error_ratio_bound<=1e-4")
    until.feed(PRBS)
    result = until.result()
    assert until.ended == "until" and result.ok and result["bits_needed"] == 29_958
    assert result["limits"][0]["figure"] == "bit_error_ratio_bound" and result["limits"][0]["met"]


@pytest.mark.parametrize("name", ["prbs, stopped after bits", "prbs, until failed", "prbs, until proved"])
def test_a_rule_ends_the_stream_at_the_same_byte_however_it_comes(name):
    _, data, options = next(s for s in STREAMS if s[0] == name)
    whole = qmt3642.check(data, **options)
    rng = random.Random(name)
    checker = qmt3642.Checker(**options)
    at = 0
    while at < len(data):
        size = rng.choice([1, 7, 1000, 4099, 65536, 300_000])
        checker.feed(data[at : at + size])
        at += size
    assert checker.length == whole["length_bytes"] and checker.result() == whole


def test_until_is_proved_by_its_plan_not_by_a_late_crossing():
    # One error early: the bound comes under 1e-4 after 47,439 bits, but the
    # plan (29,958 bits without an error) has failed, and so has the limit.
    data = flip_bits(PRBS * 2, [500])
    result = qmt3642.check(data, until="bit_error_ratio_bound<=1e-4")
    assert result["ended_by"] == "until" and not result.ok and result["status"] == 1
    assert result["limits"][0]["met"] is False
    assert "--until's plan failed" in qmt3642.report_lines(result)[1]
    # Short of the plan, clean: not proved, and said so.
    short = qmt3642.check(PRBS[:2000], until="bit_error_ratio_bound<=1e-4")
    assert short["ended_by"] == "end_of_input" and not short.ok
    assert "ended before --until's 29,958 bits without an error" in qmt3642.report_lines(short)[1]


def test_confidence_sets_the_bound():
    low, high = (qmt3642.check(PRBS[:3000], capture=True, confidence=c) for c in (95, 99.9))
    assert low["confidence"] == 95 and high["confidence"] == 99.9
    assert high["bit_error_ratio_bound"] > low["bit_error_ratio_bound"]
    assert "at 99.9 % confidence" in qmt3642.report_lines(high)[0]


@pytest.mark.parametrize("keywords, message", [
    ({"until": "errors<=3"}, "--until proves an upper limit on bit_error_ratio_bound"),
    ({"until": "bit_error_ratio_bound>=1e-9"}, "a soak cannot prove the bound >="),
    ({"until": "sinad_db>=50"}, "goes with --measure"),
    ({"confidence": 100}, "--confidence needs a percentage"),
    ({"stop_after_bits": 0}, "--stop-after-bits needs a whole number"),
    ({"duration": 0}, "--duration needs a number of seconds above 0"),
    ({"duration": 5}, "duration goes with a path"),
])
def test_bad_soak_keywords_raise_the_programs_words(keywords, message):
    with pytest.raises(ValueError, match=message):
        qmt3642.check(PRBS, **keywords)


def test_a_checker_has_no_duration():
    with pytest.raises(TypeError):
        qmt3642.Checker(duration=5)


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="FIFOs are POSIX")
def test_duration_ends_check_of_a_stream(tmp_path):
    fifo = tmp_path / "link"
    os.mkfifo(fifo)
    done = threading.Event()

    def writer():
        with open(fifo, "wb") as out:  # writes, then holds the stream open and silent
            out.write(PRBS[:20000])
            out.flush()
            done.wait(10)

    thread = threading.Thread(target=writer)
    thread.start()
    try:
        result = qmt3642.check(fifo, duration=0.3)
    finally:
        done.set()
        thread.join()
    assert result["ended_by"] == "duration" and result.ok and result["bits_compared"] > 100_000


def test_a_checker_names_the_pattern_named_in_its_running_fields():
    data = lfsr_bytes(10, 3, 5000)
    checker = qmt3642.Checker(pattern="x^10+x^3+1", polarity="normal")
    for start in range(0, len(data), 777):
        checker.feed(data[start:start + 777])
    running = checker.running()
    assert running["pattern"] == "x^10 + x^3 + 1" and running["taps"] == [10, 3] and running["as_named"]
    assert checker.result().ok
    inverted = qmt3642.Checker(pattern="x^10+x^3+1", polarity="inverted")
    inverted.feed(data)
    assert inverted.running()["as_named"] is False and not inverted.result().ok


def test_unreadable_path_raises_os_error(tmp_path):
    with pytest.raises(OSError, match="No such file or directory"):
        qmt3642.check(tmp_path / "missing.bin")
    with pytest.raises(OSError):
        qmt3642.check(tmp_path)


@pytest.mark.parametrize("call, error, message", [
    (lambda: qmt3642.check(12), TypeError, "buffer protocol"),
    (lambda: qmt3642.check(b"", bit_rate=0.5), ValueError, "--bit-rate needs a whole number"),
    (lambda: qmt3642.check(b"", bit_rate="1e9"), TypeError, "bit_rate"),
    (lambda: qmt3642.check(b"", bit_rate=2**64), ValueError, "--bit-rate is at most 1,000,000,000,000,000 bits"),
    (lambda: qmt3642.check(b"", bit_rate=10**15 + 1), ValueError, "--bit-rate is at most 1,000,000,000,000,000 bits"),
    (lambda: qmt3642.check(np.uint8(1)), TypeError, "NumPy scalar"),
    (lambda: qmt3642.check(b"", require="sinad_db>=3"), ValueError, "the limit on sinad_db goes with --measure"),
    (lambda: qmt3642.check(b"", require="errors=3"), ValueError, "a limit is NAME>=VALUE"),
    (lambda: qmt3642.check(b"", require=[3]), TypeError, "require takes limits as strings"),
    (lambda: qmt3642.Checker(require="nothing<1"), ValueError, "no figure is named 'nothing'; the figures are"),
    (lambda: qmt3642.check(np.array(7, np.uint8)), TypeError, "NumPy scalar"),
    (lambda: qmt3642.check(b"", pattern="x^23+x^6+1"), ValueError,
     "--pattern x\\^23\\+x\\^6\\+1: x\\^23 \\+ x\\^6 \\+ 1 is not primitive"),
    (lambda: qmt3642.Checker(pattern="0x0"), ValueError, "--pattern 0x0: a mask with no taps"),
    (lambda: qmt3642.check(b"", pattern=23), TypeError, "pattern must be a string"),
    (lambda: qmt3642.check(b"", pattern=""), ValueError, "pattern needs a value"),
    (lambda: qmt3642.check(b"", polarity="up"), ValueError, "--polarity needs normal, inverted or any"),
    (lambda: qmt3642.tone_groups(2**64, 1), ValueError, "first must be at most 2\\*\\*64 - 1"),
    (lambda: qmt3642.tone_groups(0, -1), ValueError, "count must not be negative"),
])
def test_usage_errors_raise(call, error, message):
    with pytest.raises(error, match=message):
        call()


@pytest.mark.parametrize("call", [qmt3642.check, lambda path: qmt3642.measure(path, format="ci8")],
                         ids=["check", "measure"])
def test_a_path_with_a_nul_is_refused_not_cut_short(tmp_path, call):
    # The C library would read the path up to the NUL: another file.
    (tmp_path / "p.bin").write_bytes(PRBS)
    with pytest.raises(ValueError, match="embedded null byte"):
        call(str(tmp_path / "p.bin") + "\0/no/such/file")


def test_bit_rate_message_is_the_programs():
    _, status, stderr = run_program("--bit-rate", "0.5", "-", data=b"")
    assert status == 2
    with pytest.raises(ValueError) as raised:
        qmt3642.check(b"", bit_rate=0.5)
    assert stderr.splitlines()[0] == "test_file_check: " + str(raised.value)


def test_generators_bytes():
    (exact,), _, _ = run_program("-", data=PRBS)
    assert exact["test_file"] == "prbs11_gen" and exact["exact"]
    assert len(PRBS) == 1_048_064
    # Group numbers wrap from the last group to the first.
    assert qmt3642.tone_groups(49_999_999, 2) == qmt3642.tone_groups(49_999_999, 1) + qmt3642.tone_groups(0, 1)
    assert qmt3642.tone_groups(50_000_000 + 5, 3) == qmt3642.tone_groups(5, 3)


def test_check_lets_other_threads_run(tone_file_bytes):
    counted = 0
    stop = threading.Event()

    def count():
        nonlocal counted
        while not stop.is_set():
            counted += 1

    thread = threading.Thread(target=count)
    thread.start()
    try:
        before = counted
        result = qmt3642.check(tone_file_bytes, capture=True)
        during = counted - before
    finally:
        stop.set()
        thread.join()
    assert result["verdict"] == "tone_capture"
    assert during > 1000


def test_a_large_buffer_is_read_where_it_lies(tmp_path):
    import subprocess
    import sys

    script = """
import resource, qmt3642
total = qmt3642._core.tone_group_count
data = b"".join(qmt3642.tone_groups(g, min(1 << 20, total - g)) for g in range(0, total, 1 << 20))
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
result = qmt3642.check(data)
print(result["verdict"], resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    verdict, grown_kib = done.stdout.split()
    assert verdict == "exact_file"
    assert int(grown_kib) < 16 * 1024


def test_the_stub_names_what_the_module_exports():
    import ast
    import pathlib

    stub = ast.parse((pathlib.Path(qmt3642.__file__).parent / "__init__.pyi").read_text())
    named = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    named |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    assert named == set(qmt3642.__all__)


def test_the_readmes_example_passes_and_fails_with_the_reports_line(tmp_path):
    import pathlib
    import re

    import numpy as np
    from conftest import tone

    readme = (pathlib.Path(__file__).parents[2] / "README.md").read_text()
    example = re.search(r"```python\n(import qmt3642\n.*?)```", readme, re.S).group(1)
    tests = {}
    exec(example, tests)
    capture = tmp_path / "cap.bin"
    capture.write_bytes(PRBS[233:4300])
    tests["test_loopback"](capture)
    tests["test_receiver_tone"](tone(1 << 16, noise=1e-5, harmonic=0).astype(np.complex64))
    capture.write_bytes(flip_bits(PRBS[233:4300], [1000]))
    with pytest.raises(AssertionError, match="PRBS11 capture .* 1 error"):
        tests["test_loopback"](capture)
    with pytest.raises(AssertionError, match=r"limit not met: sinad_db>=55 \(measured"):
        tests["test_receiver_tone"](tone(1 << 16, noise=1e-2, harmonic=0).astype(np.complex64))


def test_a_level_of_kernels_the_processor_lacks_fails_the_import():
    import os
    import subprocess
    import sys

    environment = dict(os.environ, QMT3642_KERNELS="fastest")
    done = subprocess.run([sys.executable, "-c", "import qmt3642"], capture_output=True, text=True, env=environment)
    assert done.returncode != 0
    assert "ImportError: QMT3642_KERNELS=fastest: not a level (portable, avx2 or avx512)" in done.stderr
