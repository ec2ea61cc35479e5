#!/usr/bin/env bash
# Makes the README's contact sheet: the first twelve frames of each example
# movie (indexed colour, Extra Halfbright, HAM), one row each, at half
# width, with a gap between frames and each frame's number under it.
#   contact_sheet.sh <animj-frames> <examples dir> <output.png>
# Needs ffmpeg and the DejaVu fonts (Debian: fonts-dejavu-core).
set -euo pipefail
program=$(realpath "$1")
examples=$2
output=$3
font=${ANIMJ_FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}
[ -f "$font" ] || { echo "No font at $font: apt-get install fonts-dejavu-core (or set ANIMJ_FONT)." >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed: apt-get install ffmpeg" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# movie | title of its row
rows=(
  "bouncing|bouncing.anim: indexed colour, 5 bitplanes"
  "halfbrite|halfbrite.anim: Extra Halfbright, 6 bitplanes"
  "hamsweep|hamsweep.anim: HAM, 6 bitplanes"
)
frames=12 width=160 gap=8 label=18 title=24

inputs=() graph=""
for i in "${!rows[@]}"; do
  IFS='|' read -r movie text <<<"${rows[i]}"
  mkdir "$scratch/$movie"
  printf 'y\n' | "$program" "$examples/$movie.anim" "$scratch/$movie/$movie" >/dev/null
  lines=$(wc -l <"$scratch/$movie/${movie}_ansq.txt")
  [ "$lines" -ge $frames ] || { echo "$movie has only $lines frames" >&2; exit 1; }
  printf '%s' "$text" >"$scratch/title$i.txt"
  # Frames 1 to 12 by their numbers, which are the listing's lines.
  inputs+=(-framerate 1 -start_number 1 -i "$scratch/$movie/$movie.%04d.bmp")
  graph+="[$i:v]trim=end_frame=$frames,scale=$width:-2:flags=area,"
  graph+="pad=iw:ih+$label:0:0:white,"
  graph+="drawtext=fontfile=$font:text=%{eif\\\\:n+1\\\\:d}:fontsize=13:fontcolor=black:x=(w-tw)/2:y=h-$label+3,"
  graph+="tile=${frames}x1:margin=$gap:padding=$gap:color=white,"
  graph+="pad=iw:ih+$title-$gap:0:$title-$gap:white,"
  graph+="drawtext=fontfile=$font:textfile=$scratch/title$i.txt:fontsize=15:fontcolor=black:x=$gap:y=7[row$i];"
done
graph+="[row0][row1][row2]vstack=inputs=3,format=rgb24"

ffmpeg -nostdin -v error -y "${inputs[@]}" -filter_complex "$graph" -frames:v 1 "$scratch/sheet.png"
mv "$scratch/sheet.png" "$output"
echo "$output"
