"""--measure's figures against a reference in double precision: NumPy's
double transform and least-squares fits, by the definitions of
docs/measure.md, on the same samples, over a table of recordings written as
files and measured by the module as the program measures them.

The fits' figures (frequency, amplitude, phase, SINAD, ENOB, DC, gain
imbalance, skew, image rejection) are sums in double over every sample:
they must agree within 1e-6 dB or 1e-9 relative. A residual or an image is a
difference of sums of the signal's power, resolved to about 1e-13 of that
power by the sums' own rounding: a SINAD or an image rejection is compared
within 1e-6 dB or within that floor, and DC, skew, phase and gain imbalance,
figures near zero, within absolute floors (FLOORS).

The spectrum's figures (SNR, THD, SFDR, the levels of DC, image, harmonics
and the worst spur, the noise density) come from the single-precision
transform of the first 2^20 samples, whose own rounding is a floor: a
noiseless complex float tone reads an SNR of about 135 dB there, against
about 153 dB in double (test_the_single_precision_floor measures it). A
figure is compared where it stands at least 20 dB above that floor (in the
bins it is read from), and not beyond it, within 0.01 dB and the share of
power the floor may add to it there (0.043 dB at 20 dB above, 0.01 dB at
26 dB). The worst spur's frequency and kind are compared
where the two strongest candidates differ by more than 1 dB.
"""

import json

import numpy as np
import pytest
import qmt3642

RECORD = 1 << 20
# Past the first record, so that the sums over every sample hold samples the
# spectrum does not.
SAMPLES = RECORD + RECORD // 4
LOBE = 7
HARMONICS = [k * sign for k in range(2, 7) for sign in (1, -1)]
BLACKMAN_HARRIS_7 = [0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                     0.01081174209837, 0.00077658482522, 0.00001388721735]
# The single-precision transform's SNR on a noiseless tone (a little below
# the lowest measured, about 135.5 dB), and the margin above it.
SINGLE_FLOOR_SNR_DB = 134.0
MARGIN_DB = 20.0
# Absolute floors of the figures near zero that are not in dB, and of a difference of the
# power sums, as a fraction of the signal's power.
FLOORS = {"dc_fs": 1e-12, "phase_deg": 1e-8, "skew_deg": 1e-8}
POWER_FLOOR = 1e-13


def quantised(x, full_scale):
    """ci16_le bytes of complex x (fractions of full scale), rounded to codes."""
    pairs = np.stack([x.real, x.imag], axis=1) * full_scale
    return np.clip(np.round(pairs), -32768, 32767).astype("<i2")


def tone_at(cycles, amplitude=0.5, phase=0.3):
    n = np.arange(SAMPLES)
    return amplitude * np.exp(1j * (2 * np.pi * cycles * n + phase))


def noise(sigma, seed):
    rng = np.random.default_rng(seed)
    return sigma * (rng.standard_normal(SAMPLES) + 1j * rng.standard_normal(SAMPLES))


def imbalanced(cycles, amplitude, gain, skew_deg, dc, seed):
    """I = A cos(theta) + DC, Q = g A sin(theta + psi) + DC, with noise."""
    theta = 2 * np.pi * cycles * np.arange(SAMPLES) + 0.7
    i = amplitude * np.cos(theta) + dc.real
    q = gain * amplitude * np.sin(theta + np.radians(skew_deg)) + dc.imag
    return i + 1j * q + noise(2e-5, seed)


def with_spurs(cycles, level_dbc, seed):
    """A tone, its -3f and +5f and one other spur, each level_dbc below it."""
    spur = 0.5 * 10 ** (level_dbc / 20)
    n = np.arange(SAMPLES)
    x = tone_at(cycles) + spur * (np.exp(-6j * np.pi * cycles * n) + np.exp(10j * np.pi * cycles * n)
                                  + np.exp(1j * (2 * np.pi * 0.3217 * n + 1.1)))
    return x + noise(1e-8, seed)


# (name, format, samples as a NumPy array in the format's dtype)
CASES = [
    ("clean", "ci16_le", lambda: quantised(tone_at(0.0123, 0.9), 32768)),
    ("noisy", "ci16_le", lambda: quantised(tone_at(-0.0871, 0.5) + noise(3e-3, 2), 32768)),
    ("tiny amplitude", "ci16_le", lambda: quantised(tone_at(0.1713, 40 / 32768) + noise(1.5 / 32768, 3), 32768)),
    ("near full scale", "ci16_le", lambda: quantised(tone_at(0.2205, 32767 / 32768), 32768)),
    ("tiny float", "cf32_le", lambda: (tone_at(0.0371, 3e-7) + noise(1e-10, 4)).astype("<c8")),
    ("spurs at -110 dBc", "cf32_le", lambda: with_spurs(0.0517, -110.0, 5).astype("<c8")),
    ("imbalance and skew", "ci16_le",
     lambda: quantised(imbalanced(0.0613, 0.6, 1.02, 1.5, 3e-3 - 2e-3j, 6), 32768)),
]


def values_of(data, fmt):
    """The complex values the format's samples hold, in double."""
    if fmt == "ci16_le":
        return data[:, 0].astype(np.float64) + 1j * data[:, 1].astype(np.float64)
    return data.astype(np.complex128)


def least_squares(bases, x):
    """The real and imaginary parts of the complex coefficients of the bases
    that fit x best, from the normal equations Re(B^H B) theta = Re(B^H x) of
    the real columns B_k and j B_k, equilibrated before they are solved."""
    gram = np.array([[np.vdot(k, l) for l in bases] for k in bases])
    data = np.array([np.vdot(k, x) for k in bases])
    size = 2 * len(bases)
    real_gram = np.empty((size, size))
    real_data = np.empty(size)
    # <mu B, nu B'> = Re(conj(mu) nu sum conj(B) B'), mu and nu 1 or j.
    for k in range(size):
        mu = 1j if k % 2 else 1
        real_data[k] = (np.conj(mu) * data[k // 2]).real
        for l in range(size):
            nu = 1j if l % 2 else 1
            real_gram[k, l] = (np.conj(mu) * nu * gram[k // 2, l // 2]).real
    scale = 1 / np.sqrt(np.diag(real_gram))
    theta = np.linalg.solve(real_gram * np.outer(scale, scale), real_data * scale) * scale
    return theta[0::2] + 1j * theta[1::2]


def fit_four(x, omega):
    """The four-parameter fit x ~ a e^{jwn} + c, Gauss-Newton in double from
    omega until the step moves the phase over the record by less than 1e-8
    rad (twelve steps at most); (omega, a, c, residual power: the mean of
    |x - model|^2)."""
    n = np.arange(len(x), dtype=np.float64)
    ones = np.ones(len(x), complex)
    for _ in range(12):
        e = np.exp(1j * omega * n)
        a, c = least_squares([e, ones], x)
        # d/dw of a e^{jwn} is j n a e^{jwn}: the real coefficient of the
        # basis n a e^{jwn} times j is the step.
        step = least_squares([e, ones, n * a * e], x - a * e - c)[2].imag
        omega += step
        if abs(step) * len(x) < 1e-8:
            break
    e = np.exp(1j * omega * n)
    a, c = least_squares([e, ones], x)
    return omega, a, c, np.mean(np.abs(x - a * e - c) ** 2)


def fit_iq(x, omega):
    """x ~ a e^{jwn} + b e^{-jwn} + c: the three-parameter fits of I and Q."""
    e = np.exp(1j * omega * np.arange(len(x), dtype=np.float64))
    a, b, c = least_squares([e, np.conj(e), np.ones(len(x), complex)], x)
    i_part = complex(a.real + b.real, a.imag - b.imag)
    q_part = complex(a.imag + b.imag, -(a.real - b.real))
    return a, b, c, i_part, q_part


def spectrum_of(x):
    """The 7-term Blackman-Harris (periodic) power spectrum in double: bins
    |sum w x e^{-2 pi j kn/N}|^2 / (sum w)^2, and the ENBW in bins."""
    n = len(x)
    theta = 2 * np.pi * np.arange(n) / n
    w = sum((-1) ** t * a * np.cos(t * theta) for t, a in enumerate(BLACKMAN_HARRIS_7))
    bins = np.abs(np.fft.fft(w * x)) ** 2 / w.sum() ** 2
    return bins, n * np.sum(w * w) / w.sum() ** 2


def wrapped(cycles):
    w = cycles - np.floor(cycles + 0.5)
    return w - 1.0 if w >= 0.5 else w


def interpolated(bins, k):
    n = len(bins)
    left, centre, right = (np.log(max(bins[j % n], 1e-300)) for j in (k - 1, k, k + 1))
    curvature = left - 2 * centre + right
    offset = 0.0 if not curvature < 0 else float(np.clip(0.5 * (left - right) / curvature, -0.5, 0.5))
    return wrapped((k + offset) / n)


def read_spectrum(bins, enbw, cycles):
    """The components in the program's order, each owning the unowned bins
    within LOBE of its frequency; the noise, the worst spur among them and the
    largest unowned bin's lobe."""
    n = len(bins)
    owned = np.zeros(n, bool)

    def claim(at):
        centre = wrapped(at) * n
        separate = not owned[int(np.round(centre)) % n]
        ks = np.arange(int(np.ceil(centre - LOBE)), int(np.floor(centre + LOBE)) + 1) % n
        fresh = ks[~owned[ks]]
        owned[fresh] = True
        return {"power": bins[fresh].sum() / enbw, "cycles": wrapped(at), "separate": separate, "bins": len(fresh)}

    tone = claim(cycles)
    dc = dict(claim(0.0), kind="dc", order=0)
    image = dict(claim(-cycles), kind="image", order=-1)
    harmonics = [dict(claim(k * cycles), kind="harmonic", order=k) for k in HARMONICS]
    unowned = ~owned
    noise_power = bins[unowned].sum() / enbw * n / unowned.sum()
    best = int(np.flatnonzero(unowned)[np.argmax(bins[unowned])])
    lobe = np.arange(best - LOBE, best + LOBE + 1) % n
    lobe = lobe[unowned[lobe]]
    other = {"power": bins[lobe].sum() / enbw, "cycles": interpolated(bins, best), "kind": "other", "order": 0}
    candidates = sorted([other, dc, image, *harmonics], key=lambda c: c["power"], reverse=True)
    return {"tone": tone, "dc": dc, "image": image, "harmonics": harmonics, "noise": noise_power,
            "harmonic_power": sum(h["power"] for h in harmonics), "candidates": candidates, "n": n}


def db(ratio):
    return 10 * np.log10(ratio)


def reference(x, full_scale):
    """The figures of docs/measure.md, in double."""
    bins, enbw = spectrum_of(x[:RECORD])
    first = wrapped((np.argmax(np.where(np.abs(np.fft.fftfreq(RECORD) * RECORD) > LOBE, bins, 0))) / RECORD)
    omega, a, c, residual = fit_four(x, 2 * np.pi * first)
    # The spectrum is read, and the fits of I and Q are taken, at the
    # frequency of the first record's own fit.
    record_omega = fit_four(x[:RECORD], omega)[0]
    ta, tb, tc, i_part, q_part = fit_iq(x, record_omega)
    s = read_spectrum(bins, enbw, record_omega / (2 * np.pi))
    tone = s["tone"]["power"]
    fs_power = full_scale ** 2
    return {
        "omega": omega, "power": np.mean(np.abs(x) ** 2), "residual": residual, "image_power": abs(tb) ** 2,
        "frequency_cycles_per_sample": omega / (2 * np.pi),
        "amplitude_dbfs": db(abs(a) ** 2 / fs_power),
        "phase_deg": np.degrees(np.angle(a)),
        "sinad_db": db(abs(a) ** 2 / residual),
        "enob_bits": (db(abs(a) ** 2 / residual) - 1.76 - db(abs(a) ** 2 / fs_power)) / 6.02,
        "dc_i_fs": tc.real / full_scale, "dc_q_fs": tc.imag / full_scale,
        "gain_imbalance_db": db(abs(q_part) ** 2 / abs(i_part) ** 2),
        "quadrature_skew_deg": (np.degrees(np.angle(q_part) - np.angle(i_part)) + 90 + 180) % 360 - 180,
        "image_rejection_db": db(abs(ta) ** 2 / abs(tb) ** 2),
        "spectrum": s, "tone_power": tone,
        "snr_db": db(tone / s["noise"]),
        "noise_density_dbfs_per_bin": db(s["noise"] / s["n"] / fs_power),
    }


def single_floor_dbc(bins=2 * LOBE + 1):
    """The single-precision transform's floor in `bins` bins, against the tone."""
    return -SINGLE_FLOOR_SNR_DB - db(RECORD / bins)


def above_floor(level_dbc, bins=2 * LOBE + 1):
    return level_dbc >= single_floor_dbc(bins) + MARGIN_DB


def within(level_dbc, bins=2 * LOBE + 1):
    """0.01 dB, and the share of the power the floor may add to a level that
    stands so far above it (0.043 dB at 20 dB)."""
    return 0.01 + db(1 + 10 ** ((single_floor_dbc(bins) - level_dbc) / 10))


@pytest.fixture(scope="module", params=CASES, ids=[case[0] for case in CASES])
def measured(request, tmp_path_factory):
    name, fmt, make = request.param
    data = make()
    path = tmp_path_factory.mktemp("reference") / "recording.bin"
    data.tofile(path)
    result = qmt3642.measure(path, format=fmt, rate=1e6)
    assert result["verdict"] == "measured", qmt3642.report_lines(result)
    full_scale = 32768.0 if fmt == "ci16_le" else 1.0
    return name, result, reference(values_of(data, fmt), full_scale)


def test_the_fits_agree_in_double(measured):
    name, got, ref = measured
    assert got["samples"] == SAMPLES
    assert got["frequency_cycles_per_sample"] == pytest.approx(ref["frequency_cycles_per_sample"], rel=1e-9)
    assert got["frequency_hz"] == pytest.approx(ref["frequency_cycles_per_sample"] * 1e6, rel=1e-9)
    assert got["amplitude_dbfs"] == pytest.approx(ref["amplitude_dbfs"], abs=1e-6)
    assert got["phase_deg"] == pytest.approx(ref["phase_deg"], abs=FLOORS["phase_deg"], rel=1e-9)
    # SINAD: within 1e-6 dB, or its residual within the sums' floor.
    residual = 10 ** (-got["sinad_db"] / 10) * 10 ** (got["amplitude_dbfs"] / 10)
    reference_residual = 10 ** (-ref["sinad_db"] / 10) * 10 ** (ref["amplitude_dbfs"] / 10)
    power = ref["power"] / (32768.0 if "ci16" in got["format"] else 1.0) ** 2
    assert (abs(got["sinad_db"] - ref["sinad_db"]) <= 1e-6
            or abs(residual - reference_residual) <= POWER_FLOOR * power), (got["sinad_db"], ref["sinad_db"])
    assert got["enob_bits"] == pytest.approx(ref["enob_bits"], abs=1e-6 / 6.02 + abs(got["sinad_db"] - ref["sinad_db"]) / 6.02)
    for figure in ("dc_i_fs", "dc_q_fs"):
        assert got[figure] == pytest.approx(ref[figure], abs=FLOORS["dc_fs"], rel=1e-9), figure
    assert got["gain_imbalance_db"] == pytest.approx(ref["gain_imbalance_db"], abs=1e-6)
    assert got["quadrature_skew_deg"] == pytest.approx(ref["quadrature_skew_deg"], abs=FLOORS["skew_deg"])
    # The image: its power, against the tone's, within the sums' floor.
    got_image = 10 ** (-got["image_rejection_db"] / 10)
    ref_image = 10 ** (-ref["image_rejection_db"] / 10)
    assert (abs(got["image_rejection_db"] - ref["image_rejection_db"]) <= 1e-6
            or abs(got_image - ref_image) <= POWER_FLOOR), (got["image_rejection_db"], ref["image_rejection_db"])


def test_the_spectrum_agrees_above_the_single_precision_floor(measured):
    name, got, ref = measured
    s = ref["spectrum"]
    tone = s["tone"]["power"]
    assert got["spectrum_samples"] == RECORD
    compared = 0
    # SNR and the noise density, where the noise stands above the floor.
    if ref["snr_db"] <= SINGLE_FLOOR_SNR_DB - MARGIN_DB:
        noise = within(-ref["snr_db"], RECORD)
        assert got["snr_db"] == pytest.approx(ref["snr_db"], abs=noise)
        assert got["noise_density_dbfs_per_bin"] == pytest.approx(ref["noise_density_dbfs_per_bin"], abs=noise)
        compared += 2
    for h, level in zip(s["harmonics"], got["harmonics"]):
        assert level["harmonic"] == h["order"]
        assert level["separate"] == h["separate"]
        if h["power"] > 0 and above_floor(db(h["power"] / tone), h["bins"]):
            level_dbc = db(h["power"] / tone)
            assert level["level_dbc"] == pytest.approx(level_dbc, abs=within(level_dbc, h["bins"])), h["order"]
            compared += 1
    if above_floor(db(s["harmonic_power"] / tone)):
        thd = db(s["harmonic_power"] / tone)
        assert got["thd_dbc"] == pytest.approx(thd, abs=within(thd, 10 * (2 * LOBE + 1)))
        compared += 1
    if s["image"]["power"] > 0 and above_floor(db(s["image"]["power"] / tone)):
        image = db(s["image"]["power"] / tone)
        assert got["image_dbc"] == pytest.approx(image, abs=within(image))
        compared += 1
    worst, second = s["candidates"][:2]
    if above_floor(db(worst["power"] / tone)):
        spur = db(worst["power"] / tone)
        assert got["sfdr_dbc"] == pytest.approx(-spur, abs=within(spur))
        compared += 1
    if db(worst["power"] / second["power"]) > 1 and above_floor(db(second["power"] / tone)):
        assert got["worst_spur_kind"] == worst["kind"]
        assert got["worst_spur_frequency_cycles_per_sample"] == pytest.approx(worst["cycles"], abs=1e-6)
        if worst["kind"] == "harmonic":
            assert got["worst_spur_harmonic"] == worst["order"]
        compared += 1
    assert compared >= 2, name


def test_the_single_precision_floor(tmp_path):
    """A noiseless complex float tone: the transform's own rounding is all the
    single-precision spectrum's noise, far below double's."""
    x = tone_at(0.0123, 0.5).astype("<c8")
    path = tmp_path / "clean.cf32"
    x.tofile(path)
    got = qmt3642.measure(path, format="cf32_le")
    ref = reference(x.astype(np.complex128), 1.0)
    assert ref["snr_db"] > got["snr_db"] + 10
    assert SINGLE_FLOOR_SNR_DB <= got["snr_db"] < SINGLE_FLOOR_SNR_DB + 5


def test_threads_give_the_same_report(tmp_path):
    """threads= as --threads: the report is the same on one thread and on
    several, from a path and from a Measurer fed blocks."""
    data = CASES[1][2]()
    path = tmp_path / "noisy.cs16"
    data.tofile(path)
    one = qmt3642.measure(path, threads=1)
    assert one["verdict"] == "measured"
    assert json.dumps(qmt3642.measure(path, threads=4)) == json.dumps(one)
    fed = []
    for threads in (1, 3):
        measurer = qmt3642.Measurer(format="ci16_le", threads=threads)
        for first in range(0, len(data), 300_001):
            measurer.feed(data[first:first + 300_001].tobytes())
        fed.append(json.dumps(measurer.result()))
    assert fed[1] == fed[0]
    assert json.loads(fed[0])["sinad_db"] == one["sinad_db"]
    with pytest.raises(ValueError, match="--threads needs a whole number of threads"):
        qmt3642.measure(path, threads=0)
    with pytest.raises(TypeError, match="threads must be a whole number"):
        qmt3642.measure(path, threads="4")
