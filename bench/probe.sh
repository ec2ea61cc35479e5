#!/usr/bin/env bash
# The probe's memory and time on a movie whose ANSQ holds a hundred
# million entries (a 400 MB file, made by bench/make_bench_movie.cpp and
# removed at the end), with and without --frames, its output going to
# /dev/null: peak resident memory and elapsed time from GNU time, against
# the bound of the movie's size and 64 MiB. It is a measure to read, not a
# timed test.
#   bench/probe.sh [frames]      (100000002 unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-100000002}
build=build/bench
work=build/bench-probe

[ -x /usr/bin/time ] || { echo "bench/probe.sh needs GNU time (on Debian: apt-get install time)" >&2; exit 1; }
cmake --preset bench >/dev/null
cmake --build --preset bench -j "${JOBS:-4}" --target animj-frames-info make_bench_movie >/dev/null
rm -rf "$work" && mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
movie=$work/long-ansq.anim
"$build/bench/make_bench_movie" long-ansq "$frames" "$movie"
size=$(stat -c %s "$movie")
limit=$(((size + 64 * 1024 * 1024) / 1024))
echo "== the probe of $movie: $size bytes, $frames frames; on $(nproc) processors, $(date -u +%Y-%m-%d)"
for options in "" "--frames"; do
  # shellcheck disable=SC2086  # the options are words
  /usr/bin/time -v "$build/animj-frames-info" $options "$movie" > /dev/null 2> "$work/time.txt" || true
  kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
  elapsed=$(awk '/Elapsed \(wall clock\)/ {print $NF}' "$work/time.txt")
  status=$(awk -F: '/Exit status/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
  printf '%-10s peak %8s KiB (limit %s KiB, %s)  elapsed %s  status %s\n' "${options:-facts}" "$kb" "$limit" \
    "$([ "$kb" -le "$limit" ] && echo met || echo MISSED)" "$elapsed" "$status"
done
