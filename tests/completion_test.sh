#!/usr/bin/env bash
# completion_test.sh SCRIPT PROGRAM: loads test_file_check's bash completion
# SCRIPT and completes command lines, against what PROGRAM itself says: its
# --help's options and synopses (drawn from the options table), the formats
# and figures its usage errors list, and file names otherwise.
set -eu
script=$1
program=$2

# shellcheck source=/dev/null
source "$script"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch cap.bin cf.sigmf-meta plot.svg ./-odd
failed=0

# The options of --help's lines ("  --name VALUE, -h   help"), and of each
# synopsis (the first checks files, the second measures), where --help and
# --version are not written.
help=$("$program" --help)
all=$(grep -oE '^  --[a-z-]+( [^ ,]+)?(, -[a-zA-Z])?' <<<"$help" | grep -oE -- '(^  |, )-+[a-zA-Z-]+' |
    sed 's/^  //; s/^, //' | grep -vx -- -- | sort | tr '\n' ' ')
synopsis=$(sed -n '2,/^[^ ]/p' <<<"$help" | sed '$d')
check_line=$(sed '/--measure/,$d' <<<"$synopsis")
measure_line=$(sed -n '/--measure/,$p' <<<"$synopsis")
mode_options() {  # mode_options SYNOPSIS: its options, with --list-fields, --help and --version
    { grep -oE -- '--[a-z-]+' <<<"$1"; printf '%s\n' --list-fields --help -h --version -V; } | sort -u | tr '\n' ' '
}
check_options=$(mode_options "$check_line")
measure_options=$(mode_options "$measure_line")
formats=$("$program" --measure --format none x 2>&1 | sed -n "s/.*(\(.*\)).*/\1/p" | tr -d ',' | tr ' ' '\n' | sort | tr '\n' ' ' || true)
figures=$("$program" --measure --require 'none>=1' x 2>&1 | sed -n 's/.*the figures are //p' | tr -d ',' | tr ' ' '\n' | sort | tr '\n' ' ' || true)
fields=$("$program" --require 'none>=1' x 2>&1 | sed -n 's/.*the figures are //p' | tr -d ',' | tr ' ' '\n' | sort | tr '\n' ' ' || true)
[ -n "$formats" ] && [ -n "$figures" ] && [ -n "$fields" ] && [ "$(wc -w <<<"$all")" -gt 10 ] ||
    { echo "the program's help and usage errors did not give the options, formats and figures"; exit 1; }
starting() {  # starting PREFIX WORD...: the words that start with PREFIX
    local prefix=$1 word
    shift
    for word in "$@"; do [[ $word == "$prefix"* ]] && echo "$word"; done | sort | tr '\n' ' '
}

# Each case: the words as bash splits the line (at '=' too), the last one the
# word being completed, and what the completion must offer.
# shellcheck disable=SC2086
cases=(
    "-|$all"
    "--|$(starting -- $all)"
    "--measure -|$measure_options"
    "--capture -|$check_options"
    "--json --every 60 --|$(starting -- $check_options)"
    "--measure --format |$formats"
    "--measure --format c|$(starting c $formats)"
    "--measure --format = |$formats"
    "--measure --format = ci1|$(starting ci1 $formats)"
    "--measure --require |$figures"
    "--measure --require sinad|$(starting sinad $figures)"
    "--capture --require |$fields"
    "--capture --require bit_error|$(starting bit_error $fields)"
    "--measure --rate |"
    "--bit-rate = |"
    "--plot p|plot.svg "
    "c|cap.bin cf.sigmf-meta "
    "--measure cf|cf.sigmf-meta "
    "-- -|-odd "
    "--json -- --j|"
)
for case in "${cases[@]}"; do
    line=${case%%|*}
    expected=${case#*|}
    read -r -a COMP_WORDS <<<"test_file_check $line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    # compopt, which sets how bash shows the words, fails outside a completion.
    _test_file_check 2>/dev/null || true
    got=$(for word in "${COMPREPLY[@]}"; do echo "$word"; done | sort | tr '\n' ' ')
    [ "$got" = "$expected" ] || { echo "'test_file_check $line': offers '$got', not '$expected'"; failed=1; }
done
exit $failed
