#!/bin/sh
# architecture_paths.sh ROOT: every path docs/architecture.md names in
# backticks (a name with a folder, or a file of the tree's kinds) exists, so
# the maintainers' page cannot name a file that moved or went.
cd "$1" || exit 2
missing=0
for path in $(grep -o '`[^` ]*`' docs/architecture.md | tr -d '`' | sed 's/^"//; s/"$//' |
              grep -E '/|\.(h|cpp|md|sh|txt|py)$' | grep -v '\*' | sort -u); do
  if [ ! -e "$path" ]; then
    echo "docs/architecture.md names $path, which is not in the tree"
    missing=1
  fi
done
exit $missing
