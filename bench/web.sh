#!/usr/bin/env bash
# The web page's ZIP export against the program, and the WebAssembly
# core's frame decode against the native core's, on bench movies A (200
# frames of 640 x 400 x 8, coherent) and B (the worst case), in one
# interleaved run (web/bench-zip.mjs): each round converts each movie once
# with the program and saves it once as a ZIP from the page (headless
# Chromium kept open across the rounds), as a download and into a picked
# file, on two processors (taskset -c 0,1) and on eight (0-7), and
# decodes its frames once with each core. It prints each round, the
# medians and the median and range of the rounds' ratios. Not a timed
# test: a measure to read.
#   bench/web.sh [rounds] [processor sets]  (make bench-web, after make web)
# processor sets: taskset lists separated by ';' ("0,1;0-7" unless told).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
cpus=${2:-0,1;0-7}
work=$PWD/build/bench-web
cmake --preset bench >/dev/null
cmake --build --preset bench -j 4 --target animj-frames make_bench_movie decode_frames >/dev/null
rm -rf "$work" && mkdir -p "$work"
build/bench/bench/make_bench_movie coherent 200 "$work/a200.anim"
build/bench/bench/make_bench_movie scattered 200 "$work/b200.anim"
echo "== $(date -u +%Y-%m-%d), $(nproc) processors here: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
(cd web && node bench-zip.mjs "$rounds" "$PWD/../build/bench/animj-frames" "$PWD/../build/bench/bench/decode_frames" \
  "$work" "$cpus" "$work/a200.anim" "$work/b200.anim")
