#!/usr/bin/env bash
# The film maker against the route it replaces: a film of a movie made by
# animj-frames-video, and the same film made by the converter followed by
# ffmpeg reading its BMP files by pattern, with the same encoder settings:
#   .mkv  FFV1 version 3 in 12 slices, bgr0
#   .mp4  libx264 -preset slow -crf 18 -tune animation -bf 0, BT.709
#         limited range, the index first (+faststart)
#   .gif  the GIF encoder; ffmpeg with a palette of each frame's own
#         (palettegen, paletteuse), the film maker with the movie's colours
# for the coherent scene at 320 x 200 and at 640 x 400 (200 frames, 8
# planes), square pixels. The runs are interleaved: in each round every
# case runs both ways, one after the other, each into a fresh folder. The
# ratio film maker / converter + ffmpeg is taken per round; the median of
# the rounds is printed for each case, with the medians of the times.
# Beside them, in the same rounds, the encoder alone: ffmpeg encoding the
# frames already in the encoder's pixel format (read from a raw file in
# the page cache, no conversion), the least time any route with these
# settings can take, and the film maker's ratio to it (.mkv and .mp4; the
# GIF routes choose their palettes differently). Every case runs on all
# processors, and the .mkv cases under taskset -c 0,1 as well. Each run's
# peak resident memory is taken from /usr/bin/time -v: the film maker's,
# and the larger of the converter's and ffmpeg's for the route.
#   bench/video.sh <animj-frames-video> <animj-frames> <make_bench_movie> [rounds]
set -euo pipefail
video=$(realpath "$1")
program=$(realpath "$2")
make_movie=$(realpath "$3")
rounds=${4:-5}
command -v ffmpeg >/dev/null || { echo "bench/video.sh: ffmpeg is not installed"; exit 1; }
[ -x /usr/bin/time ] || { echo "bench/video.sh: /usr/bin/time is not installed (Debian's time)"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$make_movie" coherent-320x200 200 "$scratch/320x200.anim" >/dev/null
"$make_movie" coherent 200 "$scratch/640x400.anim" >/dev/null

encoder_settings() {
  case $1 in
    mkv) printf '%s\n' -c:v ffv1 -level 3 -slices 12 -pix_fmt bgr0 -f matroska ;;
    mp4) printf '%s\n' -vf scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,format=yuv420p \
      -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv \
      -c:v libx264 -preset slow -crf 18 -tune animation -bf 0 -movflags +faststart -f mp4 ;;
    gif) printf '%s\n' -vf 'split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1' -loop 0 -f gif ;;
  esac
}

# raw_settings EXT: the encoder's pixel format, and its settings without
# the conversion.
raw_format() { case $1 in mkv) echo bgr0 ;; mp4) echo yuv420p ;; esac; }
raw_settings() {
  case $1 in
    mkv) printf '%s\n' -c:v ffv1 -level 3 -slices 12 -f matroska ;;
    mp4) printf '%s\n' -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv \
      -c:v libx264 -preset slow -crf 18 -tune animation -bf 0 -movflags +faststart -f mp4 ;;
  esac
}

now() { date +%s%N; }

# timed CPUS COMMAND...: runs COMMAND (under taskset -c CPUS unless CPUS is
# "all"), its output to /dev/null; adds its wall time in milliseconds to
# $elapsed and keeps the larger of $peak and its peak resident memory in
# KiB, as /usr/bin/time -v reports it.
timed() {
  local cpus=$1 start rss
  shift
  local prefix=()
  [ "$cpus" = all ] || prefix=(taskset -c "$cpus")
  start=$(now)
  /usr/bin/time -v -o "$scratch/time.txt" "${prefix[@]}" "$@" >/dev/null
  elapsed=$((elapsed + ($(now) - start) / 1000000))
  rss=$(awk -F': *' '/Maximum resident set size/ { print $2 }' "$scratch/time.txt")
  ((rss > peak)) && peak=$rss
  return 0
}

# film CPUS SIZE EXT: the film maker.
film() {
  local dir=$scratch/run
  rm -rf "$dir" && mkdir "$dir"
  timed "$1" "$video" --square "$scratch/$2.anim" "$dir/film.$3"
}

# pipeline CPUS SIZE EXT: the converter, then ffmpeg on its BMP files; the
# time of both, the peak of either.
pipeline() {
  local dir=$scratch/run settings
  rm -rf "$dir" && mkdir "$dir"
  mapfile -t settings < <(encoder_settings "$3")
  printf 'y\n' >"$scratch/yes"
  # shellcheck disable=SC2016 # the words are the inner shell's
  timed "$1" sh -c 'exec "$1" "$2" "$3" <"$4"' sh "$program" "$scratch/$2.anim" "$dir/f" "$scratch/yes"
  timed "$1" ffmpeg -v error -nostdin -framerate 60 -start_number 1 -i "$dir/f.%04d.bmp" "${settings[@]}" "$dir/film.$3"
}

# raw SIZE EXT: the frames in the encoder's pixel format, made once.
raw() {
  local file dir=$scratch/frames-$1 settings
  file=$scratch/$1.$(raw_format "$2")
  if [ ! -e "$file" ]; then
    rm -rf "$dir" && mkdir "$dir"
    printf 'y\n' | "$program" "$scratch/$1.anim" "$dir/f" >/dev/null
    mapfile -t settings < <(encoder_settings "$2")
    # The conversion of the route's own settings, without its encoder.
    local convert=(-pix_fmt bgr0)
    [ "$2" = mp4 ] && convert=("${settings[0]}" "${settings[1]}")
    ffmpeg -v error -nostdin -framerate 60 -start_number 1 -i "$dir/f.%04d.bmp" "${convert[@]}" -f rawvideo "$file"
    rm -rf "$dir"
  fi
  echo "$file"
}

# encoder CPUS SIZE EXT: ffmpeg's encoder alone on the raw frames.
encoder() {
  local dir=$scratch/run settings file
  rm -rf "$dir" && mkdir "$dir"
  file=$(raw "$2" "$3")
  mapfile -t settings < <(raw_settings "$3")
  timed "$1" ffmpeg -v error -nostdin -f rawvideo -pix_fmt "$(raw_format "$3")" -video_size "$2" -framerate 60 \
    -i "$file" "${settings[@]}" "$dir/film.$3"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# The cases, CPUS/SIZE.EXT: every kind on all processors, and the lossless
# film on two as well.
declare -A films pipelines routes encoders alones film_peaks route_peaks memories
cases=()
for size in 320x200 640x400; do
  for ext in mkv mp4 gif; do cases+=("all/$size.$ext"); done
done
if command -v taskset >/dev/null && taskset -c 0,1 true 2>/dev/null; then
  for size in 320x200 640x400; do cases+=("0,1/$size.mkv"); done
fi
for ((round = 1; round <= rounds; round++)); do
  for name in "${cases[@]}"; do
    cpus=${name%%/*} kind=${name#*/}
    size=${kind%.*} ext=${kind#*.}
    elapsed=0 peak=0
    film "$cpus" "$size" "$ext"
    f=$elapsed fp=$peak
    elapsed=0 peak=0
    pipeline "$cpus" "$size" "$ext"
    p=$elapsed pp=$peak
    films[$name]+="$f "
    pipelines[$name]+="$p "
    routes[$name]+="$(ratio "$f" "$p") "
    film_peaks[$name]+="$fp "
    route_peaks[$name]+="$pp "
    memories[$name]+="$(ratio "$fp" "$pp") "
    if [ "$ext" != gif ]; then
      elapsed=0 peak=0
      encoder "$cpus" "$size" "$ext"
      encoders[$name]+="$elapsed "
      alones[$name]+="$(ratio "$f" "$elapsed") "
    fi
  done
done

echo "bench/video.sh: $rounds interleaved rounds on $(nproc) processors ($(uname -m)), $(date -u +%Y-%m-%d)"
echo "times in ms and peaks in MiB are medians; each ratio is the median of the rounds' ratios"
printf '%-18s %8s %8s %8s %8s %9s %8s %8s %8s\n' case "film" "route" "f/route" "encoder" "f/encoder" \
  "film MiB" "route" "f/route"
of() { tr ' ' '\n' <<<"$1" | grep . | median; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
for name in "${cases[@]}"; do
  alone=- versus=-
  if [ -n "${encoders[$name]:-}" ]; then alone=$(of "${encoders[$name]}") versus=$(of "${alones[$name]}"); fi
  printf '%-18s %8s %8s %8s %8s %9s %8s %8s %8s\n' "$name" "$(of "${films[$name]}")" "$(of "${pipelines[$name]}")" \
    "$(of "${routes[$name]}")" "$alone" "$versus" "$(mib "$(of "${film_peaks[$name]}")")" \
    "$(mib "$(of "${route_peaks[$name]}")")" "$(of "${memories[$name]}")"
done
