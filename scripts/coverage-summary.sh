#!/usr/bin/env bash
# Prints the lines and branches the runs since the last coverage_reset
# reached, per folder of the project, from a --coverage build:
#   scripts/coverage-summary.sh GCOVR SOURCE_DIR BUILD_DIR
# (the coverage_summary target of the coverage preset calls it). Branches
# that only an exception or unreachable code takes are left out; no figure
# is required, it shows what the tests leave out.
set -euo pipefail
gcovr=$1 source=$2 build=$3
folders="check/core check/files check/prbs check/tone_capture check/measure check/result check/report check check_io run common kernels prbs11 tone programs"
summary="$build/coverage-summary.json"
filters=()
for folder in $folders; do
  filters+=(--filter "$source/$folder/")
done
"$gcovr" --root "$source" --object-directory "$build" "${filters[@]}" \
  --exclude-throw-branches --exclude-unreachable-branches --json-summary "$summary" "$build" >/dev/null
python3 - "$summary" $folders <<'PY'
import json, sys
files = json.load(open(sys.argv[1]))["files"]
folders = sys.argv[2:]
def folder_of(name):
    # The deepest folder listed that holds the file ("check" for check/*.cpp).
    best = None
    for f in folders:
        if name.startswith(f + "/") and "/" not in name[len(f) + 1:] and (best is None or len(f) > len(best)):
            best = f
    return best
totals = {f: [0, 0, 0, 0] for f in folders}
for entry in files:
    f = folder_of(entry["filename"])
    if f is not None:
        t = totals[f]
        t[0] += entry["line_covered"]; t[1] += entry["line_total"]
        t[2] += entry["branch_covered"]; t[3] += entry["branch_total"]
def share(done, total):
    return f"{done:>6,}/{total:<6,} {100.0 * done / total:5.1f} %" if total else f"{'-':>6}/{'-':<6}      -"
print(f"{'folder':<20} {'lines':<21} {'branches':<21}")
for f in folders:
    t = totals[f]
    print(f"{f:<20} {share(t[0], t[1])}  {share(t[2], t[3])}")
lines = [sum(t[i] for t in totals.values()) for i in range(4)]
print(f"{'all':<20} {share(lines[0], lines[1])}  {share(lines[2], lines[3])}")
print(f"per file: {sys.argv[1]}")
PY
