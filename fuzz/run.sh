#!/usr/bin/env bash
# Fuzzes the checker for a bounded time, SECONDS in all, an equal share for
# each of its targets:
#   fuzz/run.sh [SECONDS]     (default 120)
# Builds the fuzz preset (clang, libFuzzer, address and undefined-behaviour
# sanitizers), seeds each target's corpus with fuzz_seeds' streams (made as
# the unit tests make theirs) and fuzz/corpus/TARGET/, and runs each target
# on inputs short enough to try thousands a second. Prints each target's
# inputs and their rate; any crash or failed invariant stops it with a
# non-zero status and leaves the input as build/fuzz/crash-*.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
cd "$root"
scripts/install-deps.sh --ci
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

# target, longest input (bytes, headers included), and options of its own.
targets=(
  "files_fuzz 2052"
  "prbs_fuzz 1027"
  "tone_capture_fuzz 2805"
  "measure_fuzz 2051"
  "sigmf_fuzz 8192 -dict=$root/fuzz/sigmf.dict"
  "options_fuzz 256 -dict=$root/fuzz/options.dict"
)
share=$((seconds / ${#targets[@]}))
[ "$share" -ge 1 ] || share=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/fuzz/fuzz/fuzz_seeds "$work/seeds"
cd "$work"
for entry in "${targets[@]}"; do
  read -r name max_len options <<<"$entry"
  mkdir -p "corpus/$name"
  for seeds in "$work/seeds/$name" "$root/fuzz/corpus/$name"; do
    [ ! -d "$seeds" ] || cp "$seeds"/* "corpus/$name/"
  done
  status=0
  # shellcheck disable=SC2086  # the options are words
  "$root/build/fuzz/fuzz/$name" -max_total_time="$share" -max_len="$max_len" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$root/build/fuzz/" $options "corpus/$name" >"$name.log" 2>&1 ||
    status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$name.log")
  echo "$name: ${runs:-0} inputs in $share s, $(( ${runs:-0} / share )) a second"
  grep -E '^SUMMARY|ERROR|deadly|invariant failed' "$name.log" || true
  if [ "$status" -ne 0 ]; then
    tail -40 "$name.log"
    exit "$status"
  fi
done
