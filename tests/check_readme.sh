#!/usr/bin/env bash
# Runs the README's commands as printed, in a tree where `make demo` has
# run: every code block of the sections a user follows (all but "Try it",
# "Installing" and "Building and testing"), except a session transcript
# (a block whose first line starts with "$ "). Each block runs in its own
# shell, from the tree's top, with "y" lines on its standard input, and
# must end with status 0 and write nothing on standard error.
#   check_readme.sh <tree>
set -euo pipefail
tree=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_readme: $*"; exit 1; }

# The blocks, one file each: block-1.sh, block-2.sh, ...
awk -v dir="$scratch" '
  /^## / { section = substr($0, 4); skip = (section == "Try it" || section == "Installing" ||
                                            section == "Building and testing"); in_block = 0; next }
  /^[[:space:]]*$/ { if (!in_block) prev_blank = 1; next }
  /^    / {
    if (!in_block) {
      if (!prev_blank) next
      in_block = 1; n++; transcript = ($0 ~ /^    \$ /)
    }
    if (!skip && !transcript) print substr($0, 5) > (dir "/block-" n ".sh")
    next
  }
  { in_block = 0; prev_blank = 0 }
  BEGIN { prev_blank = 1 }
' "$tree/README.md"
ls "$scratch"/block-*.sh >/dev/null 2>&1 || fail "no commands found in the README"
for i in $(seq 1 200); do echo y; done >"$scratch/answers"
count=0
for block in $(ls "$scratch"/block-*.sh | sort -t- -k2 -n); do
  status=0
  (cd "$tree" && sh -e "$block" <"$scratch/answers" >"$scratch/out" 2>"$scratch/err") || status=$?
  [ $status = 0 ] && [ ! -s "$scratch/err" ] || fail "this README block ended with status $status:
$(cat "$block")
--- its output:
$(tail -n 20 "$scratch/out")
--- its standard error:
$(tail -n 20 "$scratch/err")"
  count=$((count + 1))
done
echo "check_readme: the README's $count command blocks ran as printed"
