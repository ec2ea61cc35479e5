#!/usr/bin/env bash
# Converts every example movie and every movie of the fuzz seed corpus with
# a reference build of the program and with each other build, answering the
# prompt, and fails unless every build writes the same files (frames and
# listing) byte for byte, the same standard output and standard error, and
# ends with the same status. Every build writes into the same directory in
# turn, so the paths in the transcripts are equal too.
#   compare_platforms.sh <reference program> <program>...
# A cross build's program is given as the script its tests run it by, which
# starts it under the emulator (build/cross-s390x/tests/animj-frames-emulated).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 <reference program> <program>..." >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
movies=("$root"/examples/*.anim "$root"/fuzz/corpus/*.anim)
if [ ${#movies[@]} -eq 0 ]; then
  echo "no movies found under $root/examples and $root/fuzz/corpus" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/animj-platforms-XXXXXX")
trap 'rm -rf "$work"' EXIT

# convert <program> <results dir>: every movie, its files and transcript.
convert() {
  local program=$1 results=$2 movie name status
  mkdir -p "$results"
  for movie in "${movies[@]}"; do
    name=$(basename "$(dirname "$movie")")-$(basename "$movie" .anim)
    rm -rf "$work/run"
    mkdir -p "$work/run"
    status=0
    printf 'y\n' | "$program" "$movie" "$work/run/$name" >"$work/stdout" 2>"$work/stderr" || status=$?
    mkdir -p "$results/$name"
    mv "$work/run" "$results/$name/files"
    mv "$work/stdout" "$work/stderr" "$results/$name/"
    echo "$status" >"$results/$name/status"
  done
}

convert "$1" "$work/reference"
# The reference must have done real work, or the comparison proves nothing.
frames=$(find "$work/reference" -name '*.bmp' | wc -l)
for movie in "$root"/examples/*.anim; do
  name=examples-$(basename "$movie" .anim)
  if [ "$(cat "$work/reference/$name/status")" != 0 ] || [ -z "$(ls "$work/reference/$name/files")" ]; then
    echo "the reference build did not convert $movie:" >&2
    cat "$work/reference/$name/stdout" "$work/reference/$name/stderr" >&2
    exit 1
  fi
done
echo "reference: $1: ${#movies[@]} movies, $frames frames"

failed=0
shift
index=0
for program in "$@"; do
  index=$((index + 1))
  convert "$program" "$work/build$index"
  if diff -r "$work/reference" "$work/build$index" >"$work/diff" 2>&1; then
    echo "identical: $program"
  else
    echo "DIFFERENT: $program" >&2
    head -n 40 "$work/diff" >&2
    failed=1
  fi
done
exit $failed
