#!/usr/bin/env bash
# End-to-end timing: the converter against the I/O floor (the same number
# of files of the same size written from one buffer) and ffmpeg writing the
# same movie as 24-bit BMP files. The three commands run interleaved, one
# after the other in every round, and the medians over the rounds are
# compared. Then peak memory for 100 and 400 frames, and the micro-benchmarks.
#   bench/run.sh [rounds]        (make bench)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
build=build/bench
work=build/bench-run

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v ffmpeg >/dev/null || missing+=(ffmpeg)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "bench needs: ${missing[*]} (apt-get install ${missing[*]})" >&2
    exit 1
  fi
fi

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target animj-frames io_floor make_bench_movie micro_bench >/dev/null
rm -rf "$work" && mkdir -p "$work"
"$build/bench/make_bench_movie" 400 "$work/movie400.anim"
"$build/bench/make_bench_movie" 100 "$work/movie100.anim"
frame_size=$((54 + 640 * 3 * 400))
echo y > "$work/yes"

converter="$build/animj-frames $work/movie400.anim $work/out/f < $work/yes > /dev/null"
floor="$build/bench/io_floor 400 $frame_size $work/out/f > /dev/null"
peer="ffmpeg -loglevel error -y -i $work/movie400.anim -pix_fmt bgr24 $work/out/frames.%04d.bmp"

echo "== $rounds rounds of: converter, I/O floor, ffmpeg (400 frames of 640 x 400 x 8)"
for round in $(seq 1 "$rounds"); do
  hyperfine --style none --runs 1 --prepare "rm -rf $work/out && mkdir $work/out" \
    --export-json "$work/round$round.json" -n converter "$converter" -n floor "$floor" -n ffmpeg "$peer" >/dev/null
done
python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times = {}
for r in range(1, rounds + 1):
    for result in json.load(open(f"{work}/round{r}.json"))["results"]:
        times.setdefault(result["command"], []).append(result["mean"])
median = {name: statistics.median(values) for name, values in times.items()}
for name, value in median.items():
    print(f"{name:10s} median {value * 1000:8.1f} ms over {len(times[name])} runs")
print(f"converter / I/O floor: {median['converter'] / median['floor']:.2f}  (target <= 1.5)")
print(f"converter / ffmpeg:    {median['converter'] / median['ffmpeg']:.2f}  (target <= 0.5)")
PY
echo "ffmpeg wrote $(ls "$work/out" | grep -c '^frames') files in its last run; the converter writes 400"

echo "== peak memory"
for frames in 100 400; do
  rm -rf "$work/out" && mkdir "$work/out"
  /usr/bin/time -v "$build/animj-frames" "$work/movie$frames.anim" "$work/out/f" < "$work/yes" 2> "$work/time$frames.txt" >/dev/null
  kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time$frames.txt")
  echo "$frames frames: movie $(stat -c %s "$work/movie$frames.anim") bytes, peak resident ${kb} KiB"
done
echo "   (planar buffers 2 x 256000 bytes, Dib 768054 bytes)"

echo "== micro-benchmarks"
"$build/bench/micro_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median|Benchmark'
rm -rf "$work/out"
