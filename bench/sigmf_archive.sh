#!/usr/bin/env bash
# The checker's --measure on a SigMF recording as a file pair and as an
# archive (NAME.sigmf, a tar), side by side, and the peak memory of each:
#   bench/sigmf_archive.sh [SAMPLES]      (default 62500000: 250 MB of ci16_le)
# Also the peak memory of metadata of 150,000 annotations (about 28 MB).
# Needs the bench preset's programs (cmake --preset bench) and hyperfine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
samples=${1:-62500000}
build=$root/build/bench
cmake --preset bench >/dev/null
cmake --build --preset bench --target test_file_check make_sigmf_recording >/dev/null
check=$build/programs/test_file_check

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir rec
"$build/bench/make_sigmf_recording" "$samples" rec/rec
tar -cf rec.sigmf --format=ustar rec/rec.sigmf-meta rec/rec.sigmf-data
ls -l rec/rec.sigmf-data rec.sigmf

hyperfine -N --warmup 1 --runs 5 "$check --measure rec/rec.sigmf-meta" "$check --measure rec.sigmf"
hyperfine --warmup 1 --runs 5 "cat rec.sigmf | $check --measure -"

peak() {  # peak resident memory of a command, in MiB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f MiB\n", $1 / 1024 }'
}
echo "peak memory, file pair: $(peak "$check" --measure rec/rec.sigmf-meta)"
echo "peak memory, archive:   $(peak "$check" --measure rec.sigmf)"
echo "peak memory, archive through a pipe: $(cat rec.sigmf | peak "$check" --measure -)"

# 150,000 annotations, each with a label and a comment, on a short recording.
"$build/bench/make_sigmf_recording" 65536 many
awk 'BEGIN { printf "{\"global\": {\"core:datatype\": \"ci16_le\", \"core:sample_rate\": 1000000}, \"captures\": [{\"core:sample_start\": 0}], \"annotations\": [";
  for (n = 0; n < 150000; n++) printf "%s{\"core:sample_start\": %d, \"core:sample_count\": 1, \"core:label\": \"annotation %d\", \"core:comment\": \"a comment of the kind recorders write on every annotation, to make it about so long\", \"core:freq_lower_edge\": 1000.5, \"core:freq_upper_edge\": 2000.5}", (n ? "," : ""), n % 65536, n;
  printf "]}" }' >many.sigmf-meta
ls -l many.sigmf-meta
echo "peak memory, 150,000 annotations: $(peak "$check" --measure many.sigmf-meta)"
