#!/usr/bin/env bash
# Installs the Debian packages the build and its tests need, when some are
# missing: as root through apt-get, else through sudo when it asks for no
# password; otherwise it names the missing packages in one line and fails.
#
#   scripts/install-deps.sh          the build and its tests
#   scripts/install-deps.sh --ci     also clang with libFuzzer and ccache, for CI and fuzz/run.sh
#   scripts/install-deps.sh --bench  also what bench/run.sh needs
#   scripts/install-deps.sh --coverage  also gcovr, for the coverage preset
#   scripts/install-deps.sh --gnuradio  also GNU Radio, for the blocks' flowgraph tests (--ci implies it)
set -euo pipefail

missing=()
need() {  # need PACKAGE...: to be installed
  missing+=("$@")
}
command -v cmake >/dev/null || need cmake
command -v ninja >/dev/null || need ninja-build
command -v g++ >/dev/null || need g++
[ -f /usr/include/gtest/gtest.h ] || need libgtest-dev libgmock-dev
[ -f /usr/include/nlohmann/json.hpp ] || need nlohmann-json3-dev
[ -f /usr/include/kissfft/kiss_fft.h ] || need libkissfft-dev
# the SigMF archives' tar reader
[ -f /usr/include/archive.h ] || need libarchive-dev
# core:sha512, hashed as a recording is read
[ -f /usr/include/sha512.h ] || need libmd-dev
# the manual pages' test (man, groff) and the packages' dependencies
command -v man >/dev/null || need man-db
command -v dpkg-shlibdeps >/dev/null || need dpkg-dev
# the Python module (python/), for Debian's python3 whatever comes first on PATH
[ -f /usr/include/pybind11/pybind11.h ] || need pybind11-dev
ls /usr/include/python3*/Python.h >/dev/null 2>&1 || need python3-dev
/usr/bin/python3 -c 'import numpy' 2>/dev/null || need python3-numpy
/usr/bin/python3 -c 'import pytest' 2>/dev/null || need python3-pytest
# pip install from the checkout into a venv, and python3 -m build (setup.py)
/usr/bin/python3 -c 'import ensurepip' 2>/dev/null || need python3-venv
/usr/bin/python3 -m pip --version >/dev/null 2>&1 || need python3-pip
/usr/bin/python3 -c 'import setuptools' 2>/dev/null || need python3-setuptools
/usr/bin/python3 -c 'import wheel' 2>/dev/null || need python3-wheel
/usr/bin/python3 -c 'import build' 2>/dev/null || need python3-build
if [ "${1:-}" = --ci ]; then
  command -v clang++ >/dev/null || need clang
  # CI's compiler cache, which serves the builds of one run
  command -v ccache >/dev/null || need ccache
  # libFuzzer and the sanitizer runtimes of clang
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    [ "$(uname -m)" != x86_64 ] || need libclang-rt-dev
fi
if [ "${1:-}" = --bench ]; then
  [ -f /usr/include/benchmark/benchmark.h ] || need libbenchmark-dev
  command -v hyperfine >/dev/null || need hyperfine
  command -v python3 >/dev/null || need python3
  [ -x /usr/bin/time ] || need time
fi
if [ "${1:-}" = --coverage ]; then
  command -v gcovr >/dev/null || need gcovr
fi
# GNU Radio's Python modules and grcc, for gnuradio_test: asked for, never for the plain build; CI runs
# those tests. Without its recommends (gnuradio-dev, matplotlib, SoapySDR's tools, ...): 132
# packages (94 MB) instead of 482 (306 MB), and the blocks and grcc need none of them.
gnuradio=()
if [ "${1:-}" = --gnuradio ] || [ "${1:-}" = --ci ]; then
  { /usr/bin/python3 -c 'from gnuradio import gr' 2>/dev/null && command -v grcc >/dev/null; } || gnuradio=(gnuradio)
fi
[ ${#missing[@]} -eq 0 ] && [ ${#gnuradio[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  echo "install-deps: missing Debian packages, install them as root: ${missing[*]} ${gnuradio[*]}" >&2
  exit 1
fi
"${as_root[@]}" apt-get update -q >/dev/null
[ ${#missing[@]} -eq 0 ] || "${as_root[@]}" apt-get install -y -q "${missing[@]}" >/dev/null
[ ${#gnuradio[@]} -eq 0 ] || "${as_root[@]}" apt-get install -y -q --no-install-recommends "${gnuradio[@]}" >/dev/null
