"""measure() and Measurer against test_file_check --measure --json."""

import json
import random
import sys

import numpy as np
import pytest
import qmt3642
from conftest import run_program, same_report, tone

SAMPLES = 1 << 16
WAVE = tone(SAMPLES)


def as_ints(dtype, scale, offset=0.0):
    pairs = np.stack([WAVE.real, WAVE.imag], axis=1) * scale + offset
    return np.round(pairs).astype(dtype)


# (name, array, the program's format for the array's bytes)
NATIVE = "le" if sys.byteorder == "little" else "be"
ARRAYS = [
    ("complex64", WAVE.astype(np.complex64), "cf32_" + NATIVE),
    ("complex128", WAVE, "cf64_" + NATIVE),
    ("big-endian complex64", WAVE.astype(">c8"), "cf32_be"),
    ("int16", as_ints(np.int16, 32767), "ci16_" + NATIVE),
    ("big-endian int16", as_ints(">i2", 32767), "ci16_be"),
    ("int8", as_ints(np.int8, 127), "ci8"),
    ("uint8", as_ints(np.uint8, 127, 127.5), "cu8"),
    ("int32", as_ints(np.int32, 2**31 - 1), "ci32_" + NATIVE),
    ("uint16", as_ints(np.uint16, 32767, 32767.5), "cu16_" + NATIVE),
    # real signals: one-dimensional arrays
    ("float32", WAVE.real.astype(np.float32), "rf32_" + NATIVE),
    ("big-endian float64", WAVE.real.astype(">f8"), "rf64_be"),
    ("int16, real", np.round(WAVE.real * 32767).astype(np.int16), "ri16_" + NATIVE),
    ("int8, real", np.round(WAVE.real * 127).astype(np.int8), "ri8"),
    ("uint32, real", np.round(WAVE.real * 2147483647 + 2147483647.5).astype(np.uint32), "ru32_" + NATIVE),
]


def program_bytes(array):
    """The array's samples as the program reads them from a file: its own bytes."""
    return array.tobytes()


@pytest.mark.parametrize("name, array, format", ARRAYS, ids=[a[0] for a in ARRAYS])
def test_measure_gives_the_programs_report(name, array, format):
    limits = ["sinad_db>=40", "sfdr_dbc>=80"]
    arguments = ["--measure", "--format", format, "--rate", "1e6"]
    for limit in limits:
        arguments += ["--require", limit]
    (expected,), status, _ = run_program(*arguments, "-", data=program_bytes(array))
    result = qmt3642.measure(array, rate=1e6, require=limits)
    assert same_report(result, expected)
    assert result["status"] == status
    assert qmt3642.measure(array, format=format, rate=1e6, require=limits) == result


def test_raw_bytes_and_files_in_every_verdict(tmp_path):
    tone_bytes = qmt3642.tone_groups(0, 1 << 20)
    cases = [  # (bytes, format, limits): measured, limit_not_met, not_measurable twice
        (tone_bytes, None, ["enob_bits>=5"]),
        (tone_bytes, None, ["sinad_db>=200"]),
        (tone_bytes[:1000], None, []),
        (np.zeros(4000, np.int8).tobytes(), "ci8", []),
    ]
    verdicts = set()
    for data, format, limits in cases:
        path = tmp_path / "tone.bin"
        path.write_bytes(data)
        arguments = ["--measure", *(["--format", format] if format else [])]
        for limit in limits:
            arguments += ["--require", limit]
        (expected,), _, _ = run_program(*arguments, str(path))
        assert same_report(qmt3642.measure(path, format=format, require=limits), expected)
        (from_input,), _, _ = run_program(*arguments, "-", data=data)
        assert same_report(qmt3642.measure(data, format=format, require=limits), from_input)
        assert same_report(qmt3642.measure(np.frombuffer(data, np.uint8), format=format, require=limits),
                           from_input)
        verdicts.add(expected["verdict"])
    assert verdicts == {"measured", "limit_not_met", "not_measurable"}


def write_recording(folder, datatype, data, rate=2e6):
    meta = {"global": {"core:datatype": datatype, "core:sample_rate": rate, "core:version": "1.0.0"},
            "captures": [{"core:sample_start": 0}], "annotations": []}
    (folder / "rec.sigmf-meta").write_text(json.dumps(meta))
    (folder / "rec.sigmf-data").write_bytes(data)
    return folder / "rec.sigmf-meta"


def test_sigmf_recording_as_the_program_reads_it(tmp_path):
    meta = write_recording(tmp_path, "ci16_le", as_ints("<i2", 32767).tobytes())
    (expected,), _, _ = run_program("--measure", str(meta))
    assert same_report(qmt3642.measure(meta), expected)
    assert expected["sample_rate_hz"] == 2e6
    (wrong,), _, _ = run_program("--measure", "--format", "ci8", str(meta))
    result = qmt3642.measure(meta, format="ci8")
    assert same_report(result, wrong) and result["verdict"] == "bad_metadata"


def test_recording_of_two_channels_gives_a_result_each(tmp_path):
    # Two tones interleaved, a sample of each in turn: without channel= a
    # list, one Result a channel as the program reports them; with it, one.
    second = np.round(np.stack([WAVE.real, WAVE.imag], axis=1) * 0.5 * 32767).astype("<i2")
    both = np.stack([as_ints("<i2", 32767), second], axis=1)
    meta = write_recording(tmp_path, "ci16_le", both.tobytes())
    described = json.loads(meta.read_text())
    described["global"]["core:num_channels"] = 2
    meta.write_text(json.dumps(described))
    expected, status, _ = run_program("--measure", str(meta))
    results = qmt3642.measure(meta)
    assert isinstance(results, list) and len(results) == 2 and status == 0
    for result, report, channel in zip(results, expected, (0, 1)):
        assert same_report(result, report)
        assert result["channel"] == channel and result["file"] == f"{meta}[channel {channel}]"
    assert results[1]["amplitude_dbfs"] == pytest.approx(results[0]["amplitude_dbfs"] - 6.02, abs=0.01)
    one = qmt3642.measure(meta, channel=1)
    assert one == results[1]
    assert qmt3642.measure(meta, channel=2)["verdict"] == "bad_metadata"
    with pytest.raises(ValueError, match="channel= goes with a SigMF recording"):
        qmt3642.measure(WAVE, channel=0)
def test_sha512_is_checked_unless_verify_is_false(tmp_path):
    import hashlib

    data = bytearray(as_ints("<i2", 32767).tobytes())
    meta = write_recording(tmp_path, "ci16_le", bytes(data))
    text = json.loads(meta.read_text())
    text["global"]["core:sha512"] = hashlib.sha512(data).hexdigest()
    meta.write_text(json.dumps(text))
    assert qmt3642.measure(meta)["verdict"] == "measured"
    data[100] ^= 1
    (tmp_path / "rec.sigmf-data").write_bytes(bytes(data))
    (refused,), status, _ = run_program("--measure", str(meta))
    result = qmt3642.measure(meta)
    assert same_report(result, refused) and status == 2 and result["problem"] == "sha512_mismatch"
    (unchecked,), _, _ = run_program("--measure", "--no-verify", str(meta))
    result = qmt3642.measure(meta, verify=False)
    assert same_report(result, unchecked) and result["verdict"] == "measured"


def test_measurer_fed_in_pieces_gives_the_whole_result():
    rng = random.Random(3)
    array = ARRAYS[3][1]
    whole = qmt3642.measure(array, rate=1e6)
    by_arrays = qmt3642.Measurer(rate=1e6)
    data = array.tobytes()
    by_bytes = qmt3642.Measurer(rate=1e6, format=ARRAYS[3][2])
    at = 0
    while at < len(array):
        size = rng.randint(0, 5000)
        by_arrays.feed(array[at : at + size])
        at += size
    at = 0
    while at < len(data):
        size = rng.randint(0, 5000)
        by_bytes.feed(data[at : at + size])
        at += size
    assert by_arrays.result() == whole
    assert by_bytes.result() == whole


def test_skip_and_samples_measure_a_window():
    # As --skip and --samples: the range is counted from the first sample
    # and stated; the figures are those of the slice.
    array = ARRAYS[0][1]
    window = qmt3642.measure(array, skip=1000, samples=20_000)
    alone = qmt3642.measure(array[1000:21_000])
    assert window["first_sample"] == 1000 and alone["first_sample"] == 0
    assert window["samples"] == 20_000
    assert window["length_bytes"] == array.nbytes
    ranged = ("first_sample", "length_bytes")
    assert {k: v for k, v in window.items() if k not in ranged} == {k: v for k, v in alone.items() if k not in ranged}


def test_full_scale_scales_a_float_array():
    ours = qmt3642.measure(WAVE * 300, full_scale=300)
    unit = qmt3642.measure(WAVE)
    assert ours["full_scale"] == 300
    assert ours["amplitude_dbfs"] == pytest.approx(unit["amplitude_dbfs"], abs=1e-6)


def test_full_scale_of_a_recorder_that_scales_otherwise():
    # A 12-bit converter's codes in 16-bit words: --full-scale 2048.
    codes = as_ints(np.int16, 2047)
    (expected,), _, _ = run_program("--measure", "--format", "ci16_" + NATIVE, "--full-scale", "2048", "-",
                                    data=codes.tobytes())
    result = qmt3642.measure(codes, full_scale=2048)
    assert same_report(result, expected)
    assert result["full_scale"] == 2048
    assert result["amplitude_dbfs"] == pytest.approx(qmt3642.measure(as_ints(np.int16, 32767))["amplitude_dbfs"],
                                                     abs=0.01)


def test_spectrum_for_a_plot():
    result = qmt3642.measure(WAVE.astype(np.complex64), rate=1e6, spectrum=True)
    spectrum = result.spectrum
    assert spectrum["dbfs"].dtype == np.float32 and spectrum["dbfs"].shape == spectrum["frequency"].shape
    tone_column = spectrum["components"]["tone"]
    assert tone_column == int(np.argmax(spectrum["dbfs"]))
    # The worst spur is the harmonic at -2f, the strongest column but the tone's.
    assert spectrum["components"]["worst_spur"] == spectrum["components"]["harmonics"][-2]
    assert spectrum["dbfs"][spectrum["components"]["worst_spur"]] == pytest.approx(-60, abs=1)
    assert spectrum["frequency"][tone_column] == pytest.approx(0.0123e6, abs=1e6 / len(spectrum["dbfs"]))
    assert qmt3642.measure(WAVE).spectrum is None


@pytest.mark.parametrize("arguments, call", [
    (["--require", "bogus>=1"], lambda: qmt3642.measure(WAVE, require=["bogus>=1"])),
    (["--require", "sinad_db=1"], lambda: qmt3642.measure(WAVE, require="sinad_db=1")),
    (["--format", "cs9"], lambda: qmt3642.measure(b"", format="cs9")),
    (["--rate", "-1"], lambda: qmt3642.measure(b"", rate=-1)),
    (["--skip", "-1"], lambda: qmt3642.measure(WAVE, skip=-1)),
    (["--skip", "9007199254740993"], lambda: qmt3642.measure(WAVE, skip=2**53 + 1)),
    (["--samples", "0"], lambda: qmt3642.Measurer(samples=0)),
    (["--samples", "18446744073709551616"], lambda: qmt3642.measure(b"", samples=2**64)),
])
def test_usage_errors_carry_the_programs_message(arguments, call):
    _, status, stderr = run_program("--measure", *arguments, "-", data=b"")
    assert status == 2
    with pytest.raises(ValueError) as raised:
        call()
    message = stderr.splitlines()[0].removeprefix("test_file_check: ")
    assert str(raised.value) == message.replace("'-1'", "'-1.0'")


@pytest.mark.parametrize("call, error", [
    (lambda: qmt3642.measure(np.zeros(100, np.int64)), TypeError),
    (lambda: qmt3642.measure(np.zeros((100, 2), np.float32)), ValueError),
    (lambda: qmt3642.measure(np.zeros((100, 3), np.int16)), ValueError),
    (lambda: qmt3642.measure(np.zeros((10, 10), np.complex64)), ValueError),
    (lambda: qmt3642.measure(np.zeros((100, 2), np.int16), format="ci8"), ValueError),
    (lambda: qmt3642.measure(np.zeros((100, 2), np.int16), full_scale=0), ValueError),
    (lambda: qmt3642.measure(WAVE, require=[3]), TypeError),
    (lambda: qmt3642.measure(WAVE, skip=-1), ValueError),
    (lambda: qmt3642.Measurer(require="bogus>=1"), ValueError),
    (lambda: qmt3642.Measurer(format="ci8").feed(np.zeros((10, 2), np.int16)), ValueError),
    (lambda: qmt3642.measure(WAVE, skip=2**64), ValueError),
    (lambda: qmt3642.measure(WAVE, samples=2**64), ValueError),
    (lambda: qmt3642.measure(WAVE, rate=10**400), ValueError),
    (lambda: qmt3642.measure(np.complex64(1)), TypeError),
    (lambda: qmt3642.measure(np.array(1 + 1j)), TypeError),
    (lambda: qmt3642.measure(np.int16(3), format="ci16_le"), TypeError),
    (lambda: qmt3642.Measurer().feed(np.complex64(1)), TypeError),
])
def test_wrong_arrays_and_options_raise(call, error):
    with pytest.raises(error):
        call()


@pytest.mark.parametrize("source", ["array", "bytes", "raw file", "Measurer"])
def test_a_limit_in_hz_without_a_rate_names_rate(tmp_path, source):
    # As the program refuses --require frequency_hz>=0 without --rate on
    # raw samples; a SigMF recording has a rate of its own.
    limits = ["frequency_hz>=0"]
    raw = tmp_path / "tone.bin"
    raw.write_bytes(qmt3642.tone_groups(0, 1000))
    calls = {
        "array": lambda: qmt3642.measure(WAVE, require=limits),
        "bytes": lambda: qmt3642.measure(raw.read_bytes(), require=limits),
        "raw file": lambda: qmt3642.measure(raw, require=limits),
        "Measurer": lambda: qmt3642.Measurer(require=limits),
    }
    with pytest.raises(ValueError, match=r"the limit on frequency_hz needs rate= \(a raw recording"):
        calls[source]()
    assert qmt3642.measure(WAVE, rate=1e6, require=limits)["limits"][0]["met"]


def test_unreadable_path_raises_os_error(tmp_path):
    with pytest.raises(OSError, match="No such file or directory"):
        qmt3642.measure(tmp_path / "missing.bin")


def test_spectrum_settings_are_the_programs_options():
    # Each keyword is the option of its name, and the report says how the
    # spectrum was made; a setting that does not fit is refused as the program does.
    array = WAVE.astype(np.complex64)
    settings = {"window": "kaiser", "kaiser_beta": 20, "bins": 9, "harmonics": 4, "record": 16384,
                "record_start": 100, "averages": 2, "tone_hz": 12.3e3, "band": (-4e5, 4e5), "thd_noise_removed": True}
    arguments = ["--measure", "--format", "cf32_le", "--rate", "1e6", "--window", "kaiser", "--kaiser-beta", "20",
                 "--bins", "9", "--harmonics", "4", "--record", "16384", "--record-start", "100", "--averages", "2",
                 "--tone-hz", "12.3e3", "--band=-4e5:4e5", "--thd-noise-removed"]
    (expected,), status, _ = run_program(*arguments, "-", data=program_bytes(array))
    result = qmt3642.measure(array, rate=1e6, **settings)
    assert same_report(result, expected)
    assert (result["window"], result["kaiser_beta"], result["component_bins"], result["harmonic_last"]) == \
        ("kaiser", 20.0, 19, 4)
    assert (result["spectrum_samples"], result["record_start"], result["records_averaged"]) == (16384, 100, 2)
    assert result["tone_from"] == "given" and result["band_low_hz"] == -4e5 and result["thd_noise_removed"]
    live = qmt3642.Measurer(rate=1e6, **settings)
    live.feed(array)
    assert live.result() == result
    refused = qmt3642.measure(array, rate=1e6, bins=3000)
    assert refused["problem"] == "setting_does_not_fit" and refused["status"] == 2
    with pytest.raises(ValueError, match="--kaiser-beta needs a number from 0"):
        qmt3642.measure(array, window="kaiser", kaiser_beta=-1)
