#!/usr/bin/env bash
# Speed and memory of each program, side by side with the floor program that
# writes the same number of bytes from memory.
#
#   bench/run.sh [RUNS]
#
# Builds the bench preset, then for each program: hyperfine runs it and the
# floor in the same invocation (RUNS timed runs each, default 30, after
# warm-ups) in a scratch directory; the ratio printed is median(program) /
# median(floor). Peak resident memory is /usr/bin/time's maximum RSS of one run.
# Last, test_file_check on the tone file against sha256sum on the same file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-30}
cmake --preset bench -S "$root" >/dev/null
cmake --build --preset bench >/dev/null
bin=$root/build/bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# program, its output length
cases=(
  "programs/prbs11_gen 1048064"
  "programs/prbs11_pairswap_gen 1048064"
)
[ -x "$bin/programs/iq_tone_gen" ] && cases+=("programs/iq_tone_gen 250000000")

printf '%-22s %12s %12s %8s %14s\n' program 'median s' 'floor s' ratio 'peak RSS KiB'
for c in "${cases[@]}"; do
  set -- $c
  program=$bin/$1 bytes=$2
  hyperfine -N --style none --warmup 3 --runs "$runs" --export-json times.json \
    "$program" "$bin/bench/write_floor $bytes" >/dev/null
  read -r median floor < <(python3 -c '
import json, sys
r = json.load(open("times.json"))["results"]
print(r[0]["median"], r[1]["median"])')
  rss=$(/usr/bin/time -f '%M' "$program" 2>&1 >/dev/null | tail -1)
  printf '%-22s %12.4f %12.4f %8.2f %14s\n' "$(basename "$program")" "$median" "$floor" \
    "$(python3 -c "print($median / $floor)")" "$rss"
done

# The checker reads the file the last case wrote: the tone file when it was built.
if [ -x "$bin/programs/test_file_check" ] && [ -x "$bin/programs/iq_tone_gen" ]; then
  "$bin/programs/iq_tone_gen" >/dev/null
  hyperfine -N --style none --warmup 2 --runs "$runs" --export-json times.json \
    "$bin/programs/test_file_check binary_file.bin" "sha256sum binary_file.bin" >/dev/null
  read -r median floor < <(python3 -c '
import json
r = json.load(open("times.json"))["results"]
print(r[0]["median"], r[1]["median"])')
  rss=$(/usr/bin/time -f '%M' "$bin/programs/test_file_check" binary_file.bin 2>&1 >/dev/null | tail -1)
  printf '%-22s %12.4f %12.4f %8.2f %14s   (floor: sha256sum)\n' test_file_check "$median" "$floor" \
    "$(python3 -c "print($median / $floor)")" "$rss"
fi
