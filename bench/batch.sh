#!/usr/bin/env bash
# The folder converter against the loop a user would write without it:
# `xargs -P N` running the converter once for each movie (a shell that
# makes its folder and answers yes), on the same 200 small movies (copies
# of examples/hamsweep.anim, 192 x 96 in HAM, 12 frames each, in 10
# folders), at N = 1, 2, 4, 8 and 12. The two run interleaved, one after
# the other for each N in every round, each into a fresh folder, and the
# medians over the rounds are compared: the batch should take at most 1.1
# times the loop's time.
#   bench/batch.sh [rounds]      (5 unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
build=build/release
work=build/bench-batch

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target animj-frames animj-frames-batch >/dev/null
program=$(realpath "$build/animj-frames")
batch=$(realpath "$build/animj-frames-batch")
rm -rf "$work" && mkdir -p "$work/movies"
for i in $(seq 1 200); do
  folder=$work/movies/f$((i % 10))
  mkdir -p "$folder"
  cp examples/hamsweep.anim "$folder/m$i.anim"
done

# The loop: each movie into OUT/dir/name.anim/name, as the batch names it.
loop() {
  (cd "$work" && find movies -type f -print0 |
    xargs -0 -P "$1" -n 1 sh -c 'd=out/${1#movies/}; n=${1##*/}; mkdir -p "$d" && printf "y\n" | "$0" "$1" "$d/${n%.*}" >/dev/null' "$program")
}
run_batch() { (cd "$work" && "$batch" -j "$1" movies out >/dev/null); }

# seconds COMMAND...: the wall time of one run, in seconds.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}

declare -A times
jobs_list="1 2 4 8 12"
for round in $(seq 1 "$rounds"); do
  for n in $jobs_list; do
    rm -rf "$work/out"
    times[batch-$n]+="$(seconds run_batch "$n") "
    rm -rf "$work/out"
    times[loop-$n]+="$(seconds loop "$n") "
  done
  echo "round $round of $rounds done" >&2
done
rm -rf "$work/out"

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-4s %10s %10s %8s\n' N batch xargs ratio
for n in $jobs_list; do
  b=$(median <<<"${times[batch-$n]}")
  l=$(median <<<"${times[loop-$n]}")
  ratio=$(echo "scale=3; $b / $l" | bc)
  verdict=ok
  [ "$(echo "$ratio <= 1.1" | bc)" = 1 ] || verdict="over 1.1"
  printf '%-4s %9.3fs %9.3fs %8s  %s\n' "$n" "$b" "$l" "$ratio" "$verdict"
done
