#!/usr/bin/env python3
"""The peak resident memory of test_file_check --measure on the metadata that
would take memory without bound: each case streamed through a FIFO as its
NAME.sigmf-meta, its peak read from wait4() as bench/run.sh reads
/usr/bin/time's. Every case must stay under 64 MiB and give its line.

    metadata_memory.py TEST_FILE_CHECK
"""
import os
import subprocess
import sys
import tempfile
import threading

LIMIT_KIB = 64 * 1024
CHUNK = 1 << 20
DATA_SAMPLES = 4096  # ci8 samples of 0 in the data file
MEASURED = "not measured: no tone: no bin of the spectrum stands 20 dB above its median"

HEAD = b'{"global": {"core:datatype": "ci8", "core:sample_rate": 1e6}, '


def repeat(piece, total):
    """`piece` repeated to about `total` bytes, in chunks."""
    block = piece * max(1, CHUNK // len(piece))
    for _ in range(max(1, total // len(block))):
        yield block


def whitespace():
    yield HEAD
    yield from repeat(b" \n\t\r", 100 << 20)
    yield b'"x": 1}'


def annotations():
    # 3 M annotations: the old reader kept 24 bytes of each, 96 MiB.
    yield HEAD + b'"annotations": [{"core:sample_start": 0}'
    yield from repeat(b',{"core:sample_start":1}', 3_000_000 * 24)
    yield b"]}"


def annotations_outside():
    # As many past the data's end: too many to count, said so.
    yield HEAD + b'"annotations": [{"core:sample_start": 0}'
    yield from repeat(b',{"core:sample_start":9999}', 3_000_000 * 27)
    yield b"]}"


def skipped_strings():
    # Strings of up to the limit, passed over one after another.
    yield HEAD + b'"x": ['
    for _ in range(40):
        yield b'"' + b"s" * (1 << 20) + b'",'
    yield b"0]}"


CASES = [
    # name, chunks, the line after "NAME: "
    ("nested", lambda: [HEAD + b'"x": ', *repeat(b"[", 40 << 20)], "bad metadata: {}: nested deeper than 128 levels"),
    ("objects", lambda: [*repeat(b'{"a":', 40 << 20)], "bad metadata: {}: nested deeper than 128 levels"),
    ("whitespace", whitespace, MEASURED),
    ("string", lambda: [HEAD + b'"x": "', *repeat(b"s", 300 << 20)],
     "bad metadata: {}: a string longer than 1,048,576 bytes"),
    ("number", lambda: [HEAD + b'"x": 1', *repeat(b"0", 100 << 20)],
     "bad metadata: {}: a number longer than 1,024 characters"),
    ("nulls", lambda: [HEAD + b'"x": [null', *repeat(b",null", 100 << 20)],
     "bad metadata: {}: more than 1,048,576 bytes of brackets, commas, true, false and null in a row "
     "without a string or number"),
    ("annotations", annotations, MEASURED),
    ("annotations outside", annotations_outside,
     "bad metadata: more than 1,048,576 annotations lie outside the data, too many to count"),
    ("skipped strings", skipped_strings, MEASURED),
]


def feed(path, chunks):
    try:
        with open(path, "wb") as fifo:
            for chunk in chunks():
                fifo.write(chunk)
    except BrokenPipeError:
        pass  # refused before the end: the rest is not read


def peak_kib(usage):
    return usage.ru_maxrss // 1024 if sys.platform == "darwin" else usage.ru_maxrss


def main():
    program = os.path.abspath(sys.argv[1])
    if not hasattr(os, "wait4") or not hasattr(os, "mkfifo"):
        print("no wait4() or mkfifo() here: skipped")
        return 77
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for name, chunks, expected in CASES:
            meta = os.path.join(scratch, "rec.sigmf-meta")
            os.mkfifo(meta)
            with open(os.path.join(scratch, "rec.sigmf-data"), "wb") as data:
                data.write(bytes(2 * DATA_SAMPLES))
            writer = threading.Thread(target=feed, args=(meta, chunks), daemon=True)
            writer.start()
            child = subprocess.Popen([program, "--measure", "rec.sigmf-meta"], cwd=scratch,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            out, err = child.stdout.read(), child.stderr.read()
            _, status, usage = os.wait4(child.pid, 0)
            child.returncode = os.waitstatus_to_exitcode(status)
            if writer.is_alive():  # the FIFO never opened: let the writer see no reader
                os.close(os.open(meta, os.O_RDONLY | os.O_NONBLOCK))
            writer.join()
            os.unlink(meta)
            line = "rec.sigmf-meta: " + expected.format("rec.sigmf-meta") + "\n"
            peak = peak_kib(usage)
            good = peak < LIMIT_KIB and out.decode() == line
            print(f"{name}: peak {peak:,} KiB{'' if good else ' FAILED'}: {out.decode().strip()} {err.decode().strip()}")
            failures += not good
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
