#!/usr/bin/env bash
# End-to-end timing of the converter against the I/O floor (the same number
# of files of the same size written from one buffer) and ffmpeg writing the
# same movie as 24-bit BMP files, on three movies of 200 frames of
# 640 x 400 x 8: A, coherent, B, the worst case, and C, balls over a
# texture (bench/make_bench_movie.cpp).
# All commands run interleaved, one after the other in every round, each
# into a fresh directory, and the medians over the rounds are compared.
# Then the load of the 400-frame movie A against the floor of its 400
# frames (a declined run, less a declined run of a tiny movie), peak
# memory, and the micro-benchmarks.
#   bench/run.sh [rounds]        (make bench)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-11}
build=build/bench
work=build/bench-run

# What it needs beyond the build: hyperfine, ffmpeg and GNU time.
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v ffmpeg >/dev/null || missing+=(ffmpeg)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  echo "make bench needs: ${missing[*]} (on Debian: apt-get install ${missing[*]})" >&2
  exit 1
fi

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target animj-frames io_floor make_bench_movie micro_bench >/dev/null
rm -rf "$work" && mkdir -p "$work"
"$build/bench/make_bench_movie" coherent 200 "$work/a200.anim"
"$build/bench/make_bench_movie" scattered 200 "$work/b200.anim"
"$build/bench/make_bench_movie" balls 200 "$work/c200.anim"
"$build/bench/make_bench_movie" coherent 400 "$work/a400.anim"
frame_size=$((54 + 640 * 3 * 400))
echo y > "$work/yes"
echo n > "$work/no"
out="$work/out"

commands=(
  converter-A "$build/animj-frames $work/a200.anim $out/f < $work/yes > /dev/null"
  converter-B "$build/animj-frames $work/b200.anim $out/f < $work/yes > /dev/null"
  converter-C "$build/animj-frames $work/c200.anim $out/f < $work/yes > /dev/null"
  floor-200 "$build/bench/io_floor 200 $frame_size $out/f > /dev/null"
  ffmpeg-A "ffmpeg -loglevel error -y -i $work/a200.anim -pix_fmt bgr24 $out/frames.%04d.bmp"
  ffmpeg-B "ffmpeg -loglevel error -y -i $work/b200.anim -pix_fmt bgr24 $out/frames.%04d.bmp"
  load-400 "$build/animj-frames $work/a400.anim $out/f < $work/no > /dev/null"
  start "$build/animj-frames examples/halfbrite.anim $out/f < $work/no > /dev/null"
  floor-400 "$build/bench/io_floor 400 $frame_size $out/f > /dev/null"
)
args=()
for ((i = 0; i < ${#commands[@]}; i += 2)); do args+=(-n "${commands[i]}" "${commands[i + 1]}"); done

names=()
for ((i = 0; i < ${#commands[@]}; i += 2)); do names+=("${commands[i]}"); done
echo "== $rounds rounds of: ${names[*]}"
for round in $(seq 1 "$rounds"); do
  # hyperfine's note that a command took under 5 ms is expected for the
  # declined runs; its messages are shown only when it fails.
  hyperfine --style none --runs 1 --prepare "rm -rf $out && mkdir $out" \
    --export-json "$work/round$round.json" "${args[@]}" >/dev/null 2>"$work/hyperfine.txt" ||
    { cat "$work/hyperfine.txt" >&2; exit 1; }
done
python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times, users = {}, {}
for r in range(1, rounds + 1):
    for result in json.load(open(f"{work}/round{r}.json"))["results"]:
        times.setdefault(result["command"], []).append(result["mean"])
        users.setdefault(result["command"], []).append(result["user"])
m = {name: statistics.median(values) for name, values in times.items()}
for name, value in m.items():
    spread = f"{min(times[name]) * 1000:.1f} to {max(times[name]) * 1000:.1f}"
    print(f"{name:12s} median {value * 1000:8.1f} ms over {len(times[name])} runs ({spread})")
def ratio(what, a, b, target):
    value = m[a] / m[b]
    print(f"{what:28s} {value:5.2f}  (target <= {target}) {'met' if value <= target else 'MISSED'}")
ratio("A: converter / I/O floor", "converter-A", "floor-200", 1.1)
ratio("B: converter / I/O floor", "converter-B", "floor-200", 1.1)
ratio("C: converter / I/O floor", "converter-C", "floor-200", 1.1)
# User time: what the converter itself computes, per frame.
for movie in "ABC":
    user = statistics.median(users[f"converter-{movie}"])
    print(f"{movie}: user time per frame {user / 200 * 1e6:8.1f} us")
ratio("A: converter / ffmpeg", "converter-A", "ffmpeg-A", 0.3)
ratio("B: converter / ffmpeg", "converter-B", "ffmpeg-B", 0.3)
# The load alone: the declined run of the 400-frame movie less that of a
# tiny movie (process start, the summary, the exit).
load = (m["load-400"] - m["start"]) / m["floor-400"]
print(f"{'load 400 frames / floor 400':28s} {load:5.2f}  (target <= 0.05) {'met' if load <= 0.05 else 'MISSED'}"
      f"; with the process start {m['load-400'] / m['floor-400']:.2f}")
PY

echo "== peak memory"
for movie in a200 b200 c200 a400; do
  rm -rf "$out" && mkdir "$out"
  /usr/bin/time -v "$build/animj-frames" "$work/$movie.anim" "$out/f" < "$work/yes" 2> "$work/time-$movie.txt" >/dev/null
  kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time-$movie.txt")
  size=$(stat -c %s "$work/$movie.anim")
  # The movie, two planar buffers of 256000 bytes, two images of 768054, 16 MiB.
  limit=$(((size + 2 * 256000 + 2 * frame_size + 16 * 1024 * 1024) / 1024))
  echo "$movie: movie $size bytes, peak resident ${kb} KiB, limit ${limit} KiB $([ "$kb" -le "$limit" ] && echo met || echo MISSED)"
done

echo "== micro-benchmarks"
"$build/bench/micro_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median|Benchmark'
rm -rf "$out"
