"""A real signal (a cosine on one rail, the other dead) measured as one, against
NumPy's own computation; export= read back with the same figures, and an
export that cannot be written leaving nothing."""

import numpy as np
import pytest
import qmt3642

N = 1 << 16
BH7 = [0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
       0.01081174209837, 0.00077658482522, 0.00001388721735]


def cosine(cycles, amplitude=0.7, harmonic=1e-3, noise=1e-4, seed=3):
    n = np.arange(N)
    rng = np.random.default_rng(seed)
    return (amplitude * np.cos(2 * np.pi * cycles * n + 0.5) + harmonic * np.cos(4 * np.pi * cycles * n)
            + 0.002 + noise * rng.standard_normal(N))


def fit(x, cycles):
    """The three-parameter least-squares fit: peak amplitude, DC and the residual's mean power."""
    n = np.arange(len(x))
    basis = np.stack([np.cos(2 * np.pi * cycles * n), np.sin(2 * np.pi * cycles * n), np.ones(len(x))], axis=1)
    coefficients, *_ = np.linalg.lstsq(basis, x, rcond=None)
    residual = x - basis @ coefficients
    return np.hypot(coefficients[0], coefficients[1]), coefficients[2], np.mean(residual ** 2)


def one_sided_snr(x, cycles):
    """SNR from the windowed one-sided spectrum: the tone's, DC's and harmonics 2 to 6 (below half
    the rate) +-7 bins left out of the noise, which is scaled to the whole band."""
    k = np.arange(N)
    window = sum((-1) ** t * a * np.cos(2 * np.pi * t * k / N) for t, a in enumerate(BH7))
    power = np.abs(np.fft.rfft(window * x)) ** 2
    width = np.full(len(power), 2.0)
    width[0] = width[-1] = 1.0
    owned = np.zeros(len(power), bool)
    tone = 0.0
    for order in range(1, 7):
        if order * cycles > 0.5:
            continue
        centre = order * cycles * N
        lobe = np.arange(int(np.ceil(centre - 7)), int(np.floor(centre + 7)) + 1)
        lobe = lobe[(lobe >= 0) & (lobe < len(power))]
        if order == 1:
            tone = np.sum(power[lobe] * width[lobe])
        owned[lobe] = True
    owned[:8] = True
    noise = np.sum(power[~owned] * width[~owned]) * N / np.sum(width[~owned])
    return 10 * np.log10(tone / noise)


FREQUENCIES = [0.0003, 0.01, 0.0751953125, 0.1234, 0.2, 0.26, 0.3333, 0.41, 0.4997]


@pytest.mark.parametrize("live", ["I", "Q"])
@pytest.mark.parametrize("cycles", FREQUENCIES)
def test_a_cosine_on_one_rail_is_measured_as_a_real_signal(cycles, live):
    x = cosine(cycles)
    samples = x + 0j if live == "I" else 1j * x
    result = qmt3642.measure(samples.astype(np.complex64))
    assert result["verdict"] == "measured", qmt3642.report_lines(result)
    assert result["signal"] == ("real_on_i" if live == "I" else "real_on_q")
    x32 = x.astype(np.float32).astype(np.float64)
    amplitude, dc, residual = fit(x32, result["frequency_cycles_per_sample"])
    assert result["frequency_cycles_per_sample"] == pytest.approx(cycles, abs=1e-9)
    assert result["amplitude_dbfs"] == pytest.approx(20 * np.log10(amplitude), abs=1e-4)
    sinad = 10 * np.log10(amplitude ** 2 / 2 / residual)
    assert result["sinad_db"] == pytest.approx(sinad, abs=0.01)
    assert result["enob_bits"] == pytest.approx((sinad - 1.76 - 20 * np.log10(amplitude)) / 6.02, abs=0.01 / 6.02)
    assert result["snr_db"] == pytest.approx(one_sided_snr(x32, cycles), abs=0.05)
    assert result["dc_i_fs" if live == "I" else "dc_q_fs"] == pytest.approx(dc, abs=1e-8)
    for figure in ("gain_imbalance_db", "quadrature_skew_deg", "image_rejection_db"):
        assert figure not in result and figure in result["absent_figures"]


def test_export_reads_back_with_the_same_figures(tmp_path):
    samples = (cosine(0.0751953125) + 1j * cosine(0.0751953125, seed=4)[::-1]).astype(np.complex128)
    rate = 3.2e6
    first = qmt3642.measure(samples * 1000, full_scale=1000, rate=rate, export=tmp_path / "tone")
    assert first["export_written"] and first.ok, qmt3642.report_lines(first)
    back = qmt3642.measure(tmp_path / "tone.sigmf-meta")
    assert back["format"] == "cf32_le" and back["sample_rate_hz"] == rate
    for figure in ("amplitude_dbfs", "sinad_db", "snr_db", "sfdr_dbc", "noise_density_dbfs_per_hz"):
        assert back[figure] == pytest.approx(first[figure], abs=0.01), figure
    assert back["enob_bits"] == pytest.approx(first["enob_bits"], abs=0.01 / 6.02)
    assert back["frequency_hz"] == pytest.approx(first["frequency_hz"], rel=1e-12)


def test_an_export_not_written_leaves_nothing(tmp_path):
    result = qmt3642.measure(cosine(0.1) + 0j, export=tmp_path / "missing" / "tone")
    assert result["status"] == 2 and not result["export_written"] and result["export_error"]
    assert result["sinad_db"] > 50  # the measurement stands
    assert list(tmp_path.iterdir()) == []
