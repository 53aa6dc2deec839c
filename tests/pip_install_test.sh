#!/bin/sh
# pip_install_test.sh PYTHON SOURCE VERSION: installs the module as a Python
# user does, from a copy of the checkout SOURCE (so that setuptools' build
# folder and egg-info stay out of it): into a venv of PYTHON made with
# --system-site-packages (whose NumPy serves), with pip install
# --no-build-isolation and no package index; then the wheel of python3 -m
# build --wheel --no-isolation, which reuses that build's CMake folder. Each
# time the module imports from the venv, says VERSION, has its metadata and
# runs one check() and one measure(). Exits 77 (skipped) without the venv,
# pip, setuptools, wheel or build modules.
set -eu
python=$1
source=$2
version=$3

for module in ensurepip pip setuptools wheel build; do
    "$python" -c "import $module" 2>/dev/null || {
        echo "$python has no module $module (scripts/install-deps.sh installs it): skipped"
        exit 77
    }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/source"
tar -C "$source" --exclude=./build --exclude=./.git --exclude=./dist --exclude='./python/*.egg-info' -cf - . |
    tar -C "$scratch/source" -xf -

export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1
unset PYTHONPATH PYTHONHOME || true
"$python" -m venv --system-site-packages "$scratch/venv"
venv_python=$scratch/venv/bin/python3

# Run in the scratch folder, not in the checkout's copy: the import must find
# the installed package, not python/qmt3642.
try_module() {  # try_module WHAT
    if ! out=$(cd "$scratch" && "$venv_python" - "$scratch/venv" "$version" 2>&1 <<'PYTHON'
import importlib.metadata
import pathlib
import sys

import numpy as np
import qmt3642

venv, version = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2]
where = pathlib.Path(qmt3642.__file__).resolve()
assert venv in where.parents, f"imported from {where}"
assert qmt3642.__version__ == version, qmt3642.__version__
assert importlib.metadata.version("qmt3642") == version, importlib.metadata.version("qmt3642")
assert qmt3642.check(qmt3642.prbs11_file())["verdict"] == "exact_file"
n = np.arange(1 << 14)
tone = 0.5 * np.exp(2j * np.pi * 0.0123 * n).astype(np.complex64)
result = qmt3642.measure(tone, rate=1e6, require=["sfdr_dbc>=60"])
assert abs(result["frequency_hz"] - 12300) < 1, result
assert result.ok, result
PYTHON
    ); then
        echo "$1: $out"
        exit 1
    fi
}

if ! (cd "$scratch/source" && "$venv_python" -m pip install -q --no-build-isolation .) >"$scratch/pip.log" 2>&1; then
    cat "$scratch/pip.log"
    echo "pip install --no-build-isolation . failed"
    exit 1
fi
try_module "pip install --no-build-isolation ."

if ! (cd "$scratch/source" && "$venv_python" -m build --wheel --no-isolation --outdir "$scratch/dist" .) \
        >"$scratch/build.log" 2>&1; then
    cat "$scratch/build.log"
    echo "python3 -m build --wheel --no-isolation failed"
    exit 1
fi
wheel=$(ls "$scratch"/dist/qmt3642-"$version"-*.whl) || { ls "$scratch/dist"; echo "no wheel of version $version"; exit 1; }
"$venv_python" -m pip uninstall -q -y qmt3642
"$venv_python" -m pip install -q "$wheel" >"$scratch/pip.log" 2>&1 || { cat "$scratch/pip.log"; echo "pip install of the wheel failed"; exit 1; }
try_module "the wheel ${wheel##*/}"
echo "pip install and the wheel: qmt3642 $version"
