#!/usr/bin/env bash
# Converts every example movie, answering the prompt, and says where the
# frames went; where the film maker is built (beside the program), makes
# each movie's films beside its frames with animj-frames-video.
#   demo.sh <program> <examples dir> <output dir>
set -euo pipefail
program=$1 examples=$2 out=$3
video=$(dirname "$program")/animj-frames-video
shopt -s nullglob
movies=("$examples"/*.anim)
if [ ${#movies[@]} -eq 0 ]; then
  echo "No example movies in $examples." >&2
  exit 1
fi
for movie in "${movies[@]}"; do
  name=$(basename "$movie" .anim)
  mkdir -p "$out/$name"
  echo "== $movie"
  echo y | "$program" "$movie" "$out/$name/$name" | tail -n 3
  echo
done
echo "Frames and listings are in $out/:"
for movie in "${movies[@]}"; do
  name=$(basename "$movie" .anim)
  echo "  $out/$name/  ($(ls "$out/$name" | grep -c '\.bmp$') BMP files, $name"_ansq.txt")"
done
if [ -x "$video" ]; then
  echo
  echo "Films of each movie, its pixels shaped as the movie says (animj-frames-video):"
  for movie in "${movies[@]}"; do
    name=$(basename "$movie" .anim)
    for ext in mkv mp4 gif png; do
      "$video" "$movie" "$out/$name/$name.$ext" | sed 's/^/  /'
    done
  done
else
  echo
  echo "No films: animj-frames-video is not built (it needs FFmpeg's libraries: libavformat-dev,"
  echo "libavcodec-dev, libswscale-dev and libavutil-dev)."
fi
