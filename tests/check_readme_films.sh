#!/usr/bin/env bash
# The README's commands, run as printed, in a copy of the source tree's
# layout after make demo: the tools in tools/, the programs in
# build/animj-frames, build/animj-frames-info, build/animj-frames-batch,
# build/animj-frames-salvage and build/animj-frames-video, the example
# movies in examples/ and the demo's frames and films in out/demo/.
#   check_readme_films.sh <source dir> <animj-frames> <animj-frames-info> <animj-frames-batch> <animj-frames-salvage> <animj-frames-video>
# Exits 77 (skipped) where ffmpeg or ffprobe is not installed.
set -euo pipefail
source_dir=$(realpath "$1")
program=$(realpath "$2")
probe=$(realpath "$3")
batch=$(realpath "$4")
salvage=$(realpath "$5")
video=$(realpath "$6")
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "check_readme_films: skipped: $tool is not installed"; exit 77; }
done
# The tools find the converter as they would after make demo.
unset ANIMJ_FRAMES ANIMJ_FRAMES_VIDEO FFMPEG FFPROBE

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_readme_films: $*"; exit 1; }

tree=$scratch/tree
mkdir -p "$tree/tools" "$tree/build"
cp "$source_dir/tools/demo.sh" "$tree/tools/"
ln -s "$program" "$tree/build/animj-frames"
ln -s "$video" "$tree/build/animj-frames-video"
ln -s "$probe" "$tree/build/animj-frames-info"
ln -s "$batch" "$tree/build/animj-frames-batch"
ln -s "$salvage" "$tree/build/animj-frames-salvage"
cp -r "$source_dir/examples" "$tree/examples"

# make demo's command, from the Makefile.
demo=$(awk '/^demo:/ { on = 1; next } on && /^\t/ { sub(/^\t/, ""); print; exit }' "$source_dir/Makefile")
[ -n "$demo" ] || fail "no demo recipe in the Makefile"
(cd "$tree" && sh -c "$demo") >"$scratch/demo.out" 2>&1 || fail "make demo: $(cat "$scratch/demo.out")"
for name in bouncing halfbrite hamsweep; do
  for ext in mkv mp4 gif png; do
    [ -s "$tree/out/demo/$name/$name.$ext" ] || fail "make demo made no $name.$ext: $(cat "$scratch/demo.out")"
  done
done

# Every command of the README as printed (check_readme.sh), then the films
# and the folder's results they name.
cp "$source_dir/README.md" "$tree/README.md"
"$(dirname "$0")/check_readme.sh" "$tree" || exit 1
films=$(grep -o 'out/[^ ]*\.\(mkv\|mp4\|gif\|png\)' "$source_dir/README.md" | grep -v '^out/demo/' || true)
[ "$(wc -w <<<"$films")" -ge 3 ] || fail "no film commands in the README"
for film in $films; do
  [ -s "$tree/$film" ] || fail "no $film after the README's film commands"
done
[ -s "$tree/out/batch/results.tsv" ] || fail "the folder command wrote no out/batch/results.tsv"
echo "check_readme_films: $(wc -w <<<"$films") films and the folder's results as the README says"
