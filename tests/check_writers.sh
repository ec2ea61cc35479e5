#!/bin/sh
# Every movie writer the project builds, run as its users run it: the
# example and fuzz seed writers into a scratch folder, compared with the
# committed movies they made, and the benchmark movie writer at the frame
# counts make bench uses and at 1000 and 2000. In the sanitizer build a
# write outside a frame fails here.
#   check_writers.sh SOURCE_DIR MAKE_EXAMPLES MAKE_FUZZ_SEEDS MAKE_BENCH_MOVIE
set -eu
source_dir=$1 make_examples=$2 make_fuzz_seeds=$3 make_bench_movie=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check_writers: $*" >&2; exit 1; }

mkdir "$scratch/examples" "$scratch/seeds" "$scratch/bench"
"$make_examples" "$scratch/examples" >/dev/null || fail "make-examples failed"
for movie in "$source_dir"/examples/*.anim; do
  cmp -s "$movie" "$scratch/examples/${movie##*/}" || fail "${movie##*/} is not what make-examples writes"
done
"$make_fuzz_seeds" "$scratch/seeds" >/dev/null || fail "make-fuzz-seeds failed"
for seed in "$scratch"/seeds/*; do
  cmp -s "$seed" "$source_dir/fuzz/corpus/${seed##*/}" || fail "fuzz/corpus/${seed##*/} is not what make-fuzz-seeds writes"
done
for kind in coherent scattered balls; do
  for frames in 2 200 400 1000 2000; do
    "$make_bench_movie" "$kind" "$frames" "$scratch/bench/$kind-$frames.anim" >/dev/null ||
      fail "make_bench_movie $kind $frames failed"
  done
done
echo "check_writers: every writer ran"
