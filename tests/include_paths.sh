#!/bin/sh
# include_paths.sh ROOT: every include of the project's own headers is
# written with its path from the project's root ("tone/iq_tone.h"), so that
# each part's include root (part_headers) finds it and a reader sees where
# it lives.
cd "$1" || exit 2
bare=$(grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]*"' \
  check check_io common kernels prbs11 programs python run tests tone fuzz bench)
if [ -n "$bare" ]; then
  echo "includes without their folder:"
  echo "$bare"
  exit 1
fi
