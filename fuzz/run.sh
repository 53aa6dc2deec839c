#!/usr/bin/env bash
# Fuzzes the checker for a bounded time, each target for SECONDS:
#   fuzz/run.sh [SECONDS]     (default 60)
# Builds the fuzz preset (clang, libFuzzer, address and undefined-behaviour
# sanitizers), seeds corpora with pieces of the generators' files (and, for
# the measurement, with SigMF metadata and an archive), and runs the two
# fuzzers: check_fuzz over the file and capture analysis, measure_fuzz over
# the tone measurement of every format, the SigMF reader and SigMF archives. Any crash stops it with a non-zero
# status and leaves the input as build/fuzz/crash-*.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
cd "$root"
scripts/install-deps.sh --ci
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release --target prbs11_gen prbs11_pairswap_gen iq_tone_gen >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/measure"
(
  cd "$work"
  for program in prbs11_gen prbs11_pairswap_gen iq_tone_gen; do
    "$root/build/release/programs/$program" >/dev/null
    head -c 4096 binary_file.bin >"corpus/$program"
    dd if=binary_file.bin of="corpus/$program.middle" bs=1000 skip=1 count=3 status=none
  done
  # A tone window that starts 24 bits into group 123,457, long enough to be placed.
  dd if=binary_file.bin of=corpus/iq_tone_gen.window iflag=skip_bytes,count_bytes skip=617288 count=12000 status=none
  # measure_fuzz: a format's number, a piece size, then the samples; or 6 and metadata.
  for format in 0 1 2 3 4 5; do
    { printf "\\$(printf '%03o' "$format")\\001"; head -c 16000 binary_file.bin; } >"measure/format$format"
  done
  # a cu8 tone at 0.1 of the rate, measurable
  { printf '\004\001'; LC_ALL=C awk 'BEGIN { for (n = 0; n < 4000; n++)
      printf "%c%c", int(128 + 100 * cos(0.2 * 3.14159265 * n)), int(128 + 100 * sin(0.2 * 3.14159265 * n)) }'
  } >measure/cu8-tone
  printf '\006{"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e6},
 "captures": [{"core:sample_start": 0}], "annotations": [{"core:sample_start": 5, "core:sample_count": 9}]}' \
    >measure/sigmf
  # metadata with the fields recorders write, and a SigMF archive of it with a cu8 tone
  printf '\006{"global": {"core:datatype": "cu8", "core:offset": 2.497536E+6, "core:trailing_bytes": 3,
 "core:dataset": "a.raw", "core:metadata_only": false}, "captures": [{"core:sample_start": 0, "core:header_bytes": 4},
 {"core:sample_start": 100, "core:header_bytes": 2}], "annotations": [{"core:sample_start": 2497600, "core:sample_count": 9}]}' \
    >measure/sigmf-fields
  mkdir rec
  tail -c +3 measure/cu8-tone >rec/a.sigmf-data
  printf '{"global": {"core:datatype": "cu8", "core:sample_rate": 1e6}, "captures": [{"core:sample_start": 0}]}' \
    >rec/a.sigmf-meta
  { printf '\007'; tar -cf - --format=ustar rec/a.sigmf-meta rec/a.sigmf-data; } >measure/sigmf-archive
  rm -r rec
  rm binary_file.bin
  # PRBS23 as O.150 sends it, least significant bit first in 32-bit
  # big-endian words from byte 1, and PRBS7 reversed in time, with a lost bit.
  python3 - <<'PY'
def pattern(n, k, count, inverted):
    state, out = (1 << n) - 1, []
    for _ in range(count):
        bit = (state >> (k - 1) ^ state >> (n - 1)) & 1
        state = (state << 1 | bit) & ((1 << n) - 1)
        out.append(bit ^ inverted)
    return out
def pack(bits, lsb_first):
    data = bytearray()
    for i in range(0, len(bits) - 7, 8):
        byte = 0
        for j in range(8):
            byte |= bits[i + j] << (j if lsb_first else 7 - j)
        data.append(byte)
    return data
words = pack(pattern(23, 18, 8 * 2048, 1), True)
swapped = bytearray(b"\x5a") + b"".join(words[i:i + 4][::-1] for i in range(0, len(words), 4))
open("corpus/prbs23_be32", "wb").write(swapped)
bits = pattern(7, 1, 8 * 2048, 0)
del bits[5000]
open("corpus/prbs7_reversed_slip", "wb").write(pack(bits, False))
PY
)
cd "$work"
status=0
for target in check_fuzz:corpus measure_fuzz:measure; do
  name=${target%%:*}
  "$root/build/fuzz/fuzz/$name" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$root/build/fuzz/" "${target#*:}" >"$name.log" 2>&1 || status=$?
  echo "$name:"
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss|SUMMARY)|ERROR|deadly' "$name.log" || true
  if [ "$status" -ne 0 ]; then
    tail -40 "$name.log"
    exit "$status"
  fi
done
