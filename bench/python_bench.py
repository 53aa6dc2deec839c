#!/usr/bin/python3
"""The Python module's speed beside the program's, on the same samples and bytes.

    bench/python_bench.py [BUILD_DIR] [ROUNDS]

BUILD_DIR (default build/release) holds the built module (python/) and
test_file_check (programs/). Each round times, in turn, measure() on a
2^22-sample complex64 array and test_file_check --measure on the same
samples in a cf32_le file; check() on the tone file's 250,000,000 bytes in a
bytes object and test_file_check on the file; and a NumPy computation of
SINAD and SFDR on the array (a windowed FFT, and a least-squares fit of
the tone refined from the FFT's peak), the
reference a user would otherwise write. The program's time is its whole run
(start, reading the file from the page cache, report). Printed: the median
and the minimum of each over ROUNDS rounds (default 9), and the ratios of
the medians.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
sys.path.insert(0, os.path.join(build, "python"))
program = os.path.join(build, "programs", "test_file_check")

import numpy as np  # noqa: E402
import qmt3642  # noqa: E402

SAMPLES = 1 << 22


def samples() -> np.ndarray:
    rng = np.random.default_rng(1)
    n = np.arange(SAMPLES)
    x = 0.5 * np.exp(2j * np.pi * 0.0123 * n) + 1e-3 * np.exp(-4j * np.pi * 0.0123 * n)
    x += 1e-4 * (rng.standard_normal(SAMPLES) + 1j * rng.standard_normal(SAMPLES))
    return x.astype(np.complex64)


def numpy_sinad_sfdr(x: np.ndarray) -> tuple[float, float]:
    """What a user would write: a Blackman-Harris FFT for SFDR, a least-squares fit for SINAD."""
    n = len(x)
    k = np.arange(n)
    a = (0.35875, 0.48829, 0.14128, 0.01168)
    window = a[0] - a[1] * np.cos(2 * np.pi * k / n) + a[2] * np.cos(4 * np.pi * k / n) - a[3] * np.cos(6 * np.pi * k / n)
    power = np.abs(np.fft.fft(x * window)) ** 2
    peak = int(np.argmax(power))
    lobe = 8
    others = power.copy()
    others[np.arange(peak - lobe, peak + lobe + 1) % n] = 0
    sfdr = 10 * np.log10(power[peak] / others.max())
    # The peak's frequency, refined by a few Gauss-Newton steps of the fit of
    # a e^(j omega k) + c (a four-parameter fit of a complex tone).
    left, centre, right = np.log(power[[(peak - 1) % n, peak, (peak + 1) % n]])
    offset = 0.5 * (left - right) / (left - 2 * centre + right)  # a parabola through the peak's bins
    omega = 2 * np.pi * (peak + offset) / n
    y = x.astype(np.complex128)
    amplitude = 1.0
    for _ in range(4):
        tone = np.exp(1j * omega * k)
        basis = np.stack([tone, np.ones(n), 1j * k * amplitude * tone], axis=1)
        coefficients, *_ = np.linalg.lstsq(basis, y, rcond=None)
        amplitude = coefficients[0]
        omega += float(np.real(coefficients[2]))
    tone = np.exp(1j * omega * k)
    basis = np.stack([tone, np.ones(n)], axis=1)
    coefficients, *_ = np.linalg.lstsq(basis, y, rcond=None)
    residual = y - basis @ coefficients
    sinad = 10 * np.log10(np.abs(coefficients[0]) ** 2 / np.mean(np.abs(residual) ** 2))
    return float(sinad), float(sfdr)


def timed(action) -> float:
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def main() -> None:
    array = samples()
    total = qmt3642._core.tone_group_count
    tone_file = b"".join(qmt3642.tone_groups(g, min(1 << 20, total - g)) for g in range(0, total, 1 << 20))
    with tempfile.TemporaryDirectory() as scratch:
        cf32 = os.path.join(scratch, "tone.cf32")
        array.astype("<c8").tofile(cf32)
        tone_path = os.path.join(scratch, "binary_file.bin")
        with open(tone_path, "wb") as out:
            out.write(tone_file)

        def run(*arguments):
            subprocess.run([program, *arguments], stdout=subprocess.DEVNULL, check=False)

        cases = {
            "measure(), 2^22 complex64": lambda: qmt3642.measure(array),
            "test_file_check --measure": lambda: run("--measure", "--format", "cf32_le", cf32),
            "check(), 250 MB bytes": lambda: qmt3642.check(tone_file),
            "test_file_check, 250 MB file": lambda: run(tone_path),
            "NumPy SINAD and SFDR": lambda: numpy_sinad_sfdr(array),
        }
        for action in cases.values():  # a warm-up: the page cache, the module's tables
            action()
        times = {name: [] for name in cases}
        for _ in range(rounds):
            for name, action in cases.items():
                times[name].append(timed(action))
    width = max(map(len, times))
    print(f"{'':{width}}  median (s)  min (s)   over {rounds} rounds")
    for name, spent in times.items():
        print(f"{name:{width}}  {statistics.median(spent):10.4f}  {min(spent):8.4f}")
    median = {name: statistics.median(spent) for name, spent in times.items()}
    names = list(median)
    print(f"measure() / program: {median[names[0]] / median[names[1]]:.3f}")
    print(f"check() / program:   {median[names[2]] / median[names[3]]:.3f}")
    print(f"NumPy / measure():   {median[names[4]] / median[names[0]]:.3f}")
    print("NumPy's SINAD, SFDR (dB):", ", ".join(f"{v:.2f}" for v in numpy_sinad_sfdr(array)),
          "  measure():", f"{qmt3642.measure(array)['sinad_db']:.2f}, {qmt3642.measure(array)['sfdr_dbc']:.2f}")


if __name__ == "__main__":
    main()
