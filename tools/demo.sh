#!/usr/bin/env bash
# Converts every example movie, answering the prompt, and says where the
# frames went.   demo.sh <program> <examples dir> <output dir>
set -euo pipefail
program=$1 examples=$2 out=$3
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
