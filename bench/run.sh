#!/usr/bin/env bash
# Speed and memory of each program, side by side with its floors.
#
# A generator is timed against a program that writes the same number of
# bytes from memory. The checker is timed against two floors on the same
# input: reading it at all (dd in 64 KiB reads, as the checker reads, from
# the page cache) and sha256sum. Its inputs: the tone file, a tone capture at
# an odd bit offset, 250,000,000 random bytes, 250,000,000 zero bytes (a
# capture of a dead link), a 250,000,000-byte capture of each PRBS pattern in
# the layout searched last (pair-swapped 32-bit little-endian words from
# byte 3), --measure on the tone file and on a 250 MB ci16_le SigMF
# recording; each in the bench build and in the portable build (no vector
# kernels); and a PRBS11 stream of 250 MB through a pipe (against dd
# reading the same pipe). Then, once each: 1 GB of random bytes, which must
# not be taken for a pattern, and the rate of a 10 GB stream through a pipe.
#
#   bench/run.sh [ROUNDS]
#
# Builds the bench preset, then for each row runs ROUNDS rounds (default 10)
# in a scratch directory. A round is one hyperfine call that times the
# program and its floors in turn (5 runs each after a warm-up); its ratio is
# median(program) / median(floor). Printed: the median of the rounds' ratios
# (for the read floor with their minimum and maximum), the medians of the
# wall times over all rounds, and /usr/bin/time's peak resident memory of
# one run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-10}
"$root/scripts/install-deps.sh" --bench
cmake --preset bench -S "$root" >/dev/null
cmake --build --preset bench >/dev/null
cmake --preset portable -S "$root" >/dev/null
cmake --build --preset portable --target test_file_check >/dev/null
bin=$root/build/bench
portable=$root/build/portable
check=$bin/programs/test_file_check

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# rounds COMMAND FLOOR...: ROUNDS hyperfine rounds; rounds.txt gets a line of
# medians (command, then each floor) per round. A failing status is allowed:
# the checker ends with 1 or 2 on captures with errors and on noise.
rounds() {
  rm -f rounds.txt
  for _ in $(seq "$rounds"); do
    if ! hyperfine -N --ignore-failure --style none --warmup 1 --runs 5 --export-json round.json "$@" \
      >/dev/null 2>hyperfine.err; then
      cat hyperfine.err >&2
      exit 1
    fi
    python3 -c '
import json
print(*(r["median"] for r in json.load(open("round.json"))["results"]))' >>rounds.txt
  done
}

# peak COMMAND: the peak resident KiB of one run (COMMAND as hyperfine
# takes it, quotes and all; its status does not matter).
peak() {
  eval "/usr/bin/time -f '%M' $1" 2>&1 >/dev/null | tail -1 || true
}

# generator NAME COMMAND FLOOR: a row of the generators' table.
generator() {
  rounds "$2" "$3"
  python3 - "$1" "$(peak "$2")" <<'PY'
import statistics, sys
rows = [tuple(map(float, line.split())) for line in open("rounds.txt")]
ratios = [r[0] / r[1] for r in rows]
print(f"{sys.argv[1]:<22} {statistics.median(r[0] for r in rows):9.4f} {statistics.median(r[1] for r in rows):9.4f}"
      f" {statistics.median(ratios):7.2f} {min(ratios):6.2f} {max(ratios):6.2f} {sys.argv[2]:>10}")
PY
}

# checker NAME COMMAND INPUT [READ]: a row of the checker's table; READ is
# the read floor's command (default: dd of INPUT in 64 KiB reads).
checker() {
  local read=${4:-"dd if=$3 of=/dev/null bs=64K"}
  rounds "$2" "$read" "sha256sum $3"
  python3 - "$1" "$(peak "$2")" <<'PY'
import statistics, sys
rows = [tuple(map(float, line.split())) for line in open("rounds.txt")]
read = [r[0] / r[1] for r in rows]
sha = [r[0] / r[2] for r in rows]
m = statistics.median
print(f"{sys.argv[1]:<22} {m(r[0] for r in rows):9.4f} {m(r[1] for r in rows):9.4f} {m(read):7.2f} {min(read):6.2f}"
      f" {max(read):6.2f} {m(r[2] for r in rows):9.4f} {m(sha):7.2f} {sys.argv[2]:>10}")
PY
}

printf '%-22s %9s %9s %7s %6s %6s %10s\n' generator 'median s' 'floor s' ratio min max 'peak KiB'
generator prbs11_gen "$bin/programs/prbs11_gen" "$bin/bench/write_floor 1048064"
generator prbs11_pairswap_gen "$bin/programs/prbs11_pairswap_gen" "$bin/bench/write_floor 1048064"
generator iq_tone_gen "$bin/programs/iq_tone_gen" "$bin/bench/write_floor 250000000"
echo "floor: write_floor BYTES, the same number of bytes written from memory"

echo
printf '%-22s %9s %9s %7s %6s %6s %9s %7s %10s\n' test_file_check 'median s' 'read s' ratio min max 'sha256 s' ratio \
  'peak KiB'
"$bin/programs/iq_tone_gen" >/dev/null
"$bin/bench/make_tone_capture" 654321 23 250000000 tone_capture.bin
python3 -c 'import random, sys; sys.stdout.buffer.write(random.Random(1).randbytes(250_000_000))' >random.bin
head -c 250000000 /dev/zero >zero.bin
"$bin/bench/make_sigmf_recording" 62500000 rec
# checker_rows CHECK SUFFIX: the rows of one build's checker, SUFFIX after
# each row's name.
checker_rows() {
  local check=$1 suffix=$2 pattern
  checker "the tone file$suffix" "$check binary_file.bin" binary_file.bin
  checker "--measure, tone file$suffix" "$check --measure binary_file.bin" binary_file.bin
  # A read-back of the tone from 23 bits into group 654,321, as long as the file.
  checker "tone capture$suffix" "$check tone_capture.bin" tone_capture.bin
  # Random bytes from a fixed seed, the same every run.
  checker "random bytes$suffix" "$check random.bin" random.bin
  checker "zero bytes$suffix" "$check zero.bin" zero.bin
  for pattern in PRBS7 PRBS9 PRBS11 PRBS15 PRBS20 PRBS23 PRBS29 PRBS31; do
    "$bin/bench/prbs_capture" "$pattern" pairswap_le32 3 250000000 >capture.bin
    checker "$pattern capture$suffix" "$check capture.bin" capture.bin
  done
  checker "--measure, ci16 SigMF$suffix" "$check --measure rec.sigmf-meta" rec.sigmf-data
}
checker_rows "$check" ""
# The portable build: the code other processors run (aarch64, s390x,
# Windows), compiled here without the vector kernels.
checker_rows "$portable/programs/test_file_check" ", portable"
rm tone_capture.bin random.bin zero.bin rec.sigmf-meta rec.sigmf-data
# The same PRBS11 capture through a pipe: cat into the checker, against cat
# into dd in the checker's 64 KiB reads.
"$bin/bench/prbs_capture" PRBS11 straight 0 250000000 >capture.bin
checker "a pipe, PRBS11" "sh -c 'cat capture.bin | $check -'" capture.bin \
  "sh -c 'cat capture.bin | dd of=/dev/null bs=64K 2>/dev/null'"
rm capture.bin
echo "floors: dd in 64 KiB reads of the same input from the page cache (for the pipe: cat into dd), and sha256sum"

echo
echo "1 GB of random bytes (seed 2), which holds no pattern:"
python3 -c 'import random, sys; r = random.Random(2); [sys.stdout.buffer.write(r.randbytes(100_000_000)) for _ in range(10)]' >random.bin
"$bin/programs/test_file_check" random.bin || true
rm random.bin

echo
echo "a stream of 10,480,640,000 bytes (prbs11_gen's file 10,000 times) through a pipe:"
"$bin/programs/prbs11_gen" >/dev/null
python3 -c 'data = open("binary_file.bin", "rb").read(); f = open("big.bin", "wb"); [f.write(data) for _ in range(1000)]'
set -- big.bin big.bin big.bin big.bin big.bin big.bin big.bin big.bin big.bin big.bin
cat "$@" >/dev/null  # into the page cache
start=$(date +%s.%N)
cat "$@" | "$bin/programs/test_file_check" --capture - || true
middle=$(date +%s.%N)
cat "$@" | cat >/dev/null
end=$(date +%s.%N)
python3 - "$start" "$middle" "$end" <<'PY'
import sys
start, middle, end = map(float, sys.argv[1:])
bits = 8 * 10_480_640_000
print(f"checked in {middle - start:.2f} s: {bits / (middle - start) / 1e9:.1f} Gbit/s "
      f"(the pipe alone, cat into cat: {end - middle:.2f} s, {bits / (end - middle) / 1e9:.1f} Gbit/s)")
PY
rm binary_file.bin big.bin
