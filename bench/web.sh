#!/usr/bin/env bash
# The web page's ZIP export against the program, on bench movie B (200
# frames of 640 x 400 x 8, the worst case): frames per second of each, the
# program's median over the rounds of a conversion into a fresh directory,
# the page's from the click to the finished file in headless Chromium.
# Not a timed test: a measure to read.
#   bench/web.sh [rounds]        (make bench-web, after make web)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
work=build/bench-web
cmake --preset bench >/dev/null
cmake --build --preset bench -j 4 --target animj-frames make_bench_movie >/dev/null
rm -rf "$work" && mkdir -p "$work"
build/bench/bench/make_bench_movie scattered 200 "$work/b200.anim"

times=()
for ((round = 0; round < rounds; round++)); do
  rm -rf "$work/out" && mkdir "$work/out"
  start=$(date +%s%N)
  echo y | build/bench/animj-frames "$work/b200.anim" "$work/out/b" > /dev/null
  times+=($(( ($(date +%s%N) - start) / 1000 )))
done
native_us=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( rounds / 2 + 1 ))p")
native_fps=$(( 200 * 1000000 / native_us ))
echo "program:  $(( native_us / 1000 )).$(( native_us % 1000 / 100 )) ms ${native_fps} fps (median of $rounds)"
page=$(cd web && node bench-zip.mjs "../$work/b200.anim" "$rounds")
echo "page:     $page"
page_fps=$(echo "$page" | awk '{print $3}')
echo "ratio:    $(awk -v p="$page_fps" -v n="$native_fps" 'BEGIN { printf "%.2f", p / n }') of the program's speed"
