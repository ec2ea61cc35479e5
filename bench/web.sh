#!/usr/bin/env bash
# The web page's ZIP export against the program, on bench movie B (200
# frames of 640 x 400 x 8, the worst case), interleaved: each round runs
# the program once (a conversion into a fresh directory) and the page once
# (from the click to the finished file in headless Chromium, the page kept
# open across the rounds); web/bench-zip.mjs prints each round, the medians
# of each, and the median and range of the rounds' ratios. Not a timed
# test: a measure to read.
#   bench/web.sh [rounds] [ways]  (make bench-web, after make web)
# ways: download, picked, or both (the default).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
ways=${2:-both}
work=$PWD/build/bench-web
cmake --preset bench >/dev/null
cmake --build --preset bench -j 4 --target animj-frames make_bench_movie >/dev/null
rm -rf "$work" && mkdir -p "$work"
build/bench/bench/make_bench_movie scattered 200 "$work/b200.anim"

[ "$ways" = both ] && ways="download picked"
for way in $ways; do
  echo "== $way"
  (cd web && node bench-zip.mjs "$work/b200.anim" "$rounds" "$way" "$PWD/../build/bench/animj-frames" "$work")
done
