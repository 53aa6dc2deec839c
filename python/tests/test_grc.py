"""The GNU Radio Companion definitions of the blocks, held to the checker's options table, and the
subpackage qmt3642.gnuradio without GNU Radio. Neither needs GNU Radio (test_gnuradio.py runs the blocks)."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

yaml = pytest.importorskip("yaml", reason="PyYAML (Debian's python3-yaml) reads the block definitions")

GRC = pathlib.Path(__file__).resolve().parents[2] / "grc"

# Each block: its mode's synopsis line of --help (the first checks captures, the second measures), the
# parameters that are the block's own (no option of the program), and the options of that mode it leaves
# out, each for a reason the docs give (docs/gnuradio.md).
BLOCKS = {
    "qmt3642_prbs_check_sink": (
        "check",
        {"unpacked", "every_bits", "every_seconds"},
        {
            "--json", "--plot", "--log",  # the results are messages, and result()
            "--capture",  # a flowgraph's stream is always a capture
            "--every",  # every_seconds, and every_bits
            "--duration",  # the flowgraph's own run: its caller stops it
        },
    ),
    "qmt3642_measure_sink": (
        "measure",
        {"input_type", "block_samples"},
        {
            "--json", "--plot", "--export",  # the results are messages, and result()
            "--format",  # input_type: complex64 as cf32_le, float32 as rf32_le
            "--skip", "--samples",  # block_samples cuts the stream into blocks
            "--no-verify", "--channel",  # SigMF recordings' options
            "--histogram", "--converter-bits", "--dnl-resolution",  # integer codes, not GNU Radio's floats
            "--threads",  # the module's default, the processors available: a flowgraph has its own threads
        },
    ),
}
# Every mode's options that no block takes: the program's own.
PROGRAM_ONLY = {"--measure", "--list-fields", "--help", "--version"}


def help_options(program):
    """--help's options: each one's value name and help text (whitespace made single spaces), and the options
    of each mode's synopsis line."""
    text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    options, name = {}, None
    for line in text.split("\nOptions:\n", 1)[1].split("\n\n", 1)[0].splitlines():
        match = re.match(r"^  (--[a-z-]+)(?: ([^ ,]+))?(?:, -[a-zA-Z])?(?:\s{2,}(.*))?$", line)
        if match:
            name = match.group(1)
            options[name] = [match.group(2), match.group(3) or ""]
        else:
            options[name][1] += " " + line.strip()
    synopsis = text.split("\n\n", 1)[0].split("test_file_check --measure", 1)
    modes = {
        "check": set(re.findall(r"--[a-z-]+", synopsis[0].split("\n", 1)[1])),
        "measure": set(re.findall(r"--[a-z-]+", synopsis[1])) | {"--measure"},
    }
    return {name: (value, " ".join(words.split())) for name, (value, words) in options.items()}, modes


@pytest.fixture(scope="module")
def table():
    program = os.environ.get("TEST_FILE_CHECK")
    if not program:
        pytest.skip("TEST_FILE_CHECK names no program to compare with")
    return help_options(program)


@pytest.mark.parametrize("block", sorted(BLOCKS))
def test_block_parameters_are_the_options_table(block, table):
    options, modes = table
    mode, own, left_out = BLOCKS[block]
    definition = yaml.safe_load((GRC / f"{block}.block.yml").read_text())
    assert definition["id"] == block
    assert definition["category"] == "[QMT-3642]"
    documentation = " ".join(definition["documentation"].split())
    parameters = [parameter["id"] for parameter in definition["parameters"]]
    taken = set()
    for parameter in parameters:
        # The make template passes each parameter once, by its keyword.
        assert definition["templates"]["make"].count(f"{parameter}=${{{parameter}}}") == 1, parameter
        if parameter in own:
            continue
        option = "--" + parameter.replace("_", "-")
        assert option in modes[mode], f"{block}: {parameter} is no option of {mode} mode ({option})"
        value, words = options[option]
        # Its documentation is the option's help, as --help gives it from the table.
        assert f"{option}{' ' + value if value else ''}: {words}" in documentation, parameter
        taken.add(option)
    # Every option of the mode is a parameter, or left out for a reason; none is both.
    assert not taken & left_out
    assert modes[mode] - PROGRAM_ONLY - taken == left_out, f"{block}: options neither taken nor left out"
    assert {p for p in parameters if p in own} == own


def test_subpackage_imports_without_gnuradio():
    """import qmt3642.gnuradio works where GNU Radio is absent; a block asked for says what it needs."""
    script = (
        "import sys; sys.modules['gnuradio'] = None; sys.modules['pmt'] = None\n"
        "import qmt3642, qmt3642.gnuradio\n"
        "try:\n"
        "    qmt3642.gnuradio.prbs_check_sink\n"
        "except ImportError as error:\n"
        "    print(error)\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("qmt3642.gnuradio.prbs_check_sink needs GNU Radio's Python modules "
                                  "(Debian's gnuradio package): "), done.stdout
    # import qmt3642 alone does not import the subpackage.
    done = subprocess.run([sys.executable, "-c", "import sys, qmt3642; print('qmt3642.gnuradio' in sys.modules)"],
                          capture_output=True, text=True, check=True)
    assert done.stdout.strip() == "False"
