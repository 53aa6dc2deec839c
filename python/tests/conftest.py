"""What the module's tests share: the program to compare with, and captures."""

import json
import os
import subprocess

import numpy as np
import pytest


def run_program(*arguments, data=None):
    """test_file_check's JSON objects and exit status; `data` goes to standard input."""
    program = os.environ.get("TEST_FILE_CHECK")
    if not program:
        pytest.skip("TEST_FILE_CHECK names no program to compare with")
    done = subprocess.run([program, "--json", *arguments], input=data, capture_output=True, check=False)
    reports = [json.loads(line) for line in done.stdout.decode().splitlines()]
    return reports, done.returncode, done.stderr.decode()


def same_report(ours, theirs):
    """Keys, order, values and types alike: JSON's text of both is the same."""
    return json.dumps(ours) == json.dumps(theirs)


def flip_bits(data: bytes, positions) -> bytes:
    out = bytearray(data)
    for bit in positions:
        out[bit // 8] ^= 0x80 >> (bit % 8)
    return bytes(out)


def shift_bits(data: bytes, bits: int) -> bytes:
    """The bytes from bit `bits` on."""
    return np.packbits(np.unpackbits(np.frombuffer(data, np.uint8))[bits:]).tobytes()


def lfsr_bytes(degree: int, tap: int, count: int) -> bytes:
    """A PRBS of x^degree + x^tap + 1, most significant bit first."""
    state = (1 << degree) - 1
    bits = np.empty(count * 8, np.uint8)
    for n in range(count * 8):
        bit = ((state >> (degree - 1)) ^ (state >> (tap - 1))) & 1
        bits[n] = bit
        state = ((state << 1) | bit) & ((1 << degree) - 1)
    return np.packbits(bits).tobytes()


def tone(samples: int, *, amplitude=0.5, cycles=0.0123, noise=1e-4, harmonic=1e-3, seed=1) -> np.ndarray:
    """A complex tone with a little noise and a harmonic, complex128."""
    n = np.arange(samples)
    rng = np.random.default_rng(seed)
    x = amplitude * np.exp(2j * np.pi * cycles * n) + harmonic * np.exp(-4j * np.pi * cycles * n)
    return x + noise * (rng.standard_normal(samples) + 1j * rng.standard_normal(samples))


@pytest.fixture(scope="session")
def tone_file_bytes():
    """The tone file's 250,000,000 bytes, built a part at a time."""
    import qmt3642

    total = qmt3642._core.tone_group_count
    part = 1 << 20
    return b"".join(qmt3642.tone_groups(g, min(part, total - g)) for g in range(0, total, part))
