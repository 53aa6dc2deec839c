#!/usr/bin/env bash
# Fuzzes the checker for a bounded time, SECONDS in all, an equal share for
# each of its targets:
#   fuzz/run.sh [SECONDS]     (default 120)
# Builds the fuzz preset (clang, libFuzzer, address and undefined-behaviour
# sanitizers), seeds each target's corpus with fuzz_seeds' streams (made as
# the unit tests make theirs) and fuzz/corpus/TARGET/, and runs each target
# on inputs short enough to try thousands a second. A libFuzzer process uses
# one processor: the targets run side by side, as many at once as there are
# processors (FUZZ_JOBS), each for its whole share. Prints each target's
# inputs and their rate; any crash or failed invariant gives a non-zero
# status and leaves the input as build/fuzz/crash-*.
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

jobs=${FUZZ_JOBS:-$(nproc)}
[ "$jobs" -ge 1 ] || jobs=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/fuzz/fuzz/fuzz_seeds "$work/seeds"
cd "$work"
# fuzz NAME MAX_LEN [OPTION...]: one target for its share; its output goes
# to NAME.log and its exit status to NAME.status.
fuzz() {
  local name=$1 max_len=$2 status=0
  shift 2
  "$root/build/fuzz/fuzz/$name" -max_total_time="$share" -max_len="$max_len" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$root/build/fuzz/" "$@" "corpus/$name" >"$name.log" 2>&1 ||
    status=$?
  echo "$status" >"$name.status"
}
running=0
for entry in "${targets[@]}"; do
  read -r name max_len options <<<"$entry"
  mkdir -p "corpus/$name"
  for seeds in "$work/seeds/$name" "$root/fuzz/corpus/$name"; do
    [ ! -d "$seeds" ] || cp "$seeds"/* "corpus/$name/"
  done
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  # shellcheck disable=SC2086  # the options are words
  fuzz "$name" "$max_len" $options &
  running=$((running + 1))
done
wait

failed=0
for entry in "${targets[@]}"; do
  read -r name _ <<<"$entry"
  status=$(cat "$name.status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$name.log")
  echo "$name: ${runs:-0} inputs in $share s, $(( ${runs:-0} / share )) a second"
  grep -E '^SUMMARY|ERROR|deadly|invariant failed' "$name.log" || true
  if [ "$status" -ne 0 ]; then
    tail -40 "$name.log"
    [ "$failed" -ne 0 ] || failed=$status
  fi
done
exit "$failed"
