"""measure()'s code histogram (histogram=True) and two tones (tones=2), on NumPy captures of known figures."""

import numpy as np
import pytest
import qmt3642
from conftest import run_program, same_report


def two_tone_capture(c3, level_db=-7.0, samples=1 << 18):
    """Two complex tones through y = x (1 + c3 |x|^2): each tone's amplitude
    becomes A (1 + 3 c3 A^2), and 2 f1 - f2 and 2 f2 - f1 each get |c3| A^3,
    so the intercept is known in closed form."""
    n = np.arange(samples)
    a = 10 ** (level_db / 20)
    x = a * (np.exp(2j * np.pi * 0.1003 * n) + np.exp(2j * np.pi * 0.1297 * n))
    y = x * (1 + c3 * np.abs(x) ** 2)
    tone = 20 * np.log10(a * (1 + 3 * c3 * a * a))
    product = 20 * np.log10(abs(c3) * a ** 3)
    return y.astype(np.complex64), tone, product, tone + (tone - product) / 2


@pytest.mark.parametrize("c3", [-0.05, -0.01, 0.002])
def test_two_tones_give_the_intercept_of_a_cubic(c3):
    samples, tone, product, toi = two_tone_capture(c3)
    result = qmt3642.measure(samples, tones=2, require=[f"toi_dbfs>={toi - 0.01}"])
    assert result.ok, qmt3642.report_lines(result)
    two = result["two_tones"]
    assert two["f1_dbfs"] == pytest.approx(tone, abs=0.005)
    assert two["f2_dbfs"] == pytest.approx(tone, abs=0.005)
    assert two["imd3_dbc"] == pytest.approx(product - tone, abs=0.01)
    assert two["toi_dbfs"] == pytest.approx(toi, abs=0.01)
    names = [p["product"] for p in two["products"]]
    assert names == ["f1+f2", "f2-f1", "2f1-f2", "2f2-f1"]
    assert two["products"][2]["frequency_cycles_per_sample"] == pytest.approx(2 * 0.1003 - 0.1297, abs=1e-6)


def test_one_tone_is_refused_with_its_line():
    n = np.arange(1 << 16)
    result = qmt3642.measure((0.5 * np.exp(2j * np.pi * 0.1 * n)).astype(np.complex64), tones=2)
    assert result["verdict"] == "not_measurable"
    assert "two_tones" in result and "toi_dbfs" not in result["two_tones"]
    assert qmt3642.report_lines(result)[0].endswith("not measured: --tones 2: one tone only: no second tone within "
                                                    "20 dB of the first beyond its lobe, image and harmonics 2 to 6")


def test_histogram_of_a_sine_past_full_scale_in_the_high_bits():
    """A 12-bit converter in the high bits of int16, its sine clipped at both ends."""
    samples = 1 << 20
    n = np.arange(samples)
    wave = 2100 * np.exp(2j * np.pi * 10487 / samples * n)  # a whole number of cycles, prime to the samples
    codes = np.clip(np.round(np.stack([wave.real, wave.imag], axis=1)), -2048, 2047).astype(np.int16) * 16
    result = qmt3642.measure(codes, histogram=True, converter_bits=12, dnl_resolution=0.2)
    assert result.ok, qmt3642.report_lines(result)
    h = result["histogram"]
    assert h["converter_bits"] == 12 and h["code_bits"] == "high"
    assert h["missing_codes"] == 0
    assert abs(h["dnl_max_lsb"]) < 0.1 and abs(h["inl_min_lsb"]) < 0.1
    assert [e["code"] for e in h["rails"][0]["excluded"]] == [0, 4095]


def test_histogram_keywords_are_the_programs_options(tmp_path):
    codes = np.zeros((1000, 2), dtype=np.int8)
    with pytest.raises(ValueError, match="converter_bits and dnl_resolution go with histogram=True"):
        qmt3642.measure(codes, converter_bits=6)
    with pytest.raises(ValueError, match="--converter-bits is at most 16 bits"):
        qmt3642.measure(codes, histogram=True, converter_bits=17)
    with pytest.raises(ValueError, match="--tones needs 1 or 2"):
        qmt3642.measure(codes, tones=0)
    samples, *_ = two_tone_capture(-0.01)
    path = tmp_path / "two.bin"
    path.write_bytes(samples.astype("<c8").tobytes())
    reports, status, _ = run_program("--measure", "--format", "cf32_le", "--tones", "2", str(path))
    ours = qmt3642.measure(str(path), format="cf32_le", tones=2)
    assert status == 0
    assert same_report(ours["two_tones"], reports[0]["two_tones"])
