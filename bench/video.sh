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
# settings can take, and its ratio to converter + ffmpeg (.mkv and .mp4;
# the GIF routes choose their palettes differently).
#   bench/video.sh <animj-frames-video> <animj-frames> <make_bench_movie> [rounds]
set -euo pipefail
video=$(realpath "$1")
program=$(realpath "$2")
make_movie=$(realpath "$3")
rounds=${4:-5}
command -v ffmpeg >/dev/null || { echo "bench/video.sh: ffmpeg is not installed"; exit 1; }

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

# film SIZE EXT: the film maker's time in milliseconds.
film() {
  local dir=$scratch/run start
  rm -rf "$dir" && mkdir "$dir"
  start=$(now)
  "$video" --square "$scratch/$1.anim" "$dir/film.$2" >/dev/null
  echo $((($(now) - start) / 1000000))
}

# pipeline SIZE EXT: the converter, then ffmpeg on its BMP files.
pipeline() {
  local dir=$scratch/run start settings
  rm -rf "$dir" && mkdir "$dir"
  mapfile -t settings < <(encoder_settings "$2")
  start=$(now)
  printf 'y\n' | "$program" "$scratch/$1.anim" "$dir/f" >/dev/null
  ffmpeg -v error -nostdin -framerate 60 -start_number 1 -i "$dir/f.%04d.bmp" "${settings[@]}" "$dir/film.$2"
  echo $((($(now) - start) / 1000000))
}

# raw SIZE EXT: the frames in the encoder's pixel format, made once.
raw() {
  local file=$scratch/$1.$(raw_format "$2") dir=$scratch/frames-$1 settings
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

# encoder SIZE EXT: ffmpeg's encoder alone on the raw frames.
encoder() {
  local dir=$scratch/run start settings file
  rm -rf "$dir" && mkdir "$dir"
  file=$(raw "$1" "$2")
  mapfile -t settings < <(raw_settings "$2")
  start=$(now)
  ffmpeg -v error -nostdin -f rawvideo -pix_fmt "$(raw_format "$2")" -video_size "$1" -framerate 60 \
    -i "$file" "${settings[@]}" "$dir/film.$2"
  echo $((($(now) - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A films pipelines ratios encoders floors
cases=()
for size in 320x200 640x400; do
  for ext in mkv mp4 gif; do cases+=("$size.$ext"); done
done
for ((round = 1; round <= rounds; round++)); do
  for name in "${cases[@]}"; do
    size=${name%.*} ext=${name#*.}
    f=$(film "$size" "$ext")
    p=$(pipeline "$size" "$ext")
    films[$name]+="$f "
    pipelines[$name]+="$p "
    ratios[$name]+="$(awk -v f="$f" -v p="$p" 'BEGIN { printf "%.3f", f / p }') "
    if [ "$ext" != gif ]; then
      e=$(encoder "$size" "$ext")
      encoders[$name]+="$e "
      floors[$name]+="$(awk -v e="$e" -v p="$p" 'BEGIN { printf "%.3f", e / p }') "
    fi
  done
done

printf '%-12s %12s %22s %8s %16s %8s  (median of %d interleaved rounds; target 0.6)\n' \
  case "film maker" "converter + ffmpeg" ratio "encoder alone" floor "$rounds"
of() { tr ' ' '\n' <<<"$1" | grep . | median; }
for name in "${cases[@]}"; do
  alone=- floor=-
  if [ -n "${encoders[$name]:-}" ]; then alone="$(of "${encoders[$name]}") ms" floor=$(of "${floors[$name]}"); fi
  printf '%-12s %9s ms %19s ms %8s %16s %8s\n' "$name" "$(of "${films[$name]}")" "$(of "${pipelines[$name]}")" \
    "$(of "${ratios[$name]}")" "$alone" "$floor"
done
