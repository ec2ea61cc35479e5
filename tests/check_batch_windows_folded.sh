#!/usr/bin/env bash
# The Windows folder converter under wine, whose files ignore case as
# Windows does: a tree made here with "Case.anim" and "case.anim", two
# movies, gives two folders, each with its own movie's frames as the
# Windows converter writes them, and a run again does both as done.
#   check_batch_windows_folded.sh <animj-frames-batch.exe> <animj-frames.exe> <examples dir>
# Run under with_wine.sh, as the other Windows tests are.
set -euo pipefail
batch=$(realpath "$1")
program=$(realpath "$2")
examples=$(realpath "$3")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_batch_windows_folded: $*"; exit 1; }

mkdir -p "$scratch/movies" "$scratch/direct/bouncing" "$scratch/direct/halfbrite"
cp "$examples/bouncing.anim" "$scratch/movies/Case.anim"
cp "$examples/halfbrite.anim" "$scratch/movies/case.anim"
(cd "$scratch/direct/bouncing" && printf 'y\r\n' | wine "$program" "$examples/bouncing.anim" Case >/dev/null)
(cd "$scratch/direct/halfbrite" && printf 'y\r\n' | wine "$program" "$examples/halfbrite.anim" case >/dev/null)

for round in first again; do
  status=0
  (cd "$scratch" && wine "$batch" movies out) >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
  [ "$status" = 0 ] || fail "$round run: status $status: $(cat "$scratch/stderr")"
  done_before=0
  [ $round = first ] || done_before=2
  summary="2 movies: 2 converted ($done_before done before), 0 failed; 1 movie in a folder not of its name (see the results); results in out\\results.tsv"
  [ "$(tr -d '\r' <"$scratch/stdout")" = "$summary" ] || fail "$round run: summary: $(cat "$scratch/stdout")"
done
folders=$(cd "$scratch/out" && ls -d -- *.anim*)
[ "$(printf '%s\n' "$folders" | wc -l)" = 2 ] || fail "folders: $folders"
renamed=$(printf '%s\n' "$folders" | grep -v '^Case\.anim$') || fail "no folder Case.anim: $folders"
for pair in "Case.anim Case bouncing" "$renamed case halfbrite"; do
  set -- $pair
  expected=$(cd "$scratch/direct/$3" && ls)
  [ "$(cd "$scratch/out/$1" && ls)" = "$expected" ] || fail "$1: holds $(cd "$scratch/out/$1" && ls)"
  for file in $expected; do
    cmp -s "$scratch/out/$1/$file" "$scratch/direct/$3/$file" || fail "$1/$file is not $3's"
  done
done
echo "check_batch_windows_folded: two movies of one name but for case, two folders"
