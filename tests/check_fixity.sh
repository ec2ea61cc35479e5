#!/usr/bin/env bash
# Fixity: the probe's checksums against ffmpeg's framemd5 of the film
# maker's lossless films, and animj-frames-video --verify on films of
# every kind and shape, passing on each the film maker makes and failing,
# with one line for the first difference, on films that ffmpeg makes from
# the converter's frames with one frame changed, dropped or retimed.
#   check_fixity.sh <animj-frames-video> <animj-frames> <animj-frames-info> <examples dir> <movies dir>
# The movies dir adds small movies of odd sizes (the fuzz seeds). Exits 77
# (skipped) without ffmpeg.
set -euo pipefail
video=$(realpath "$1")
program=$(realpath "$2")
probe=$(realpath "$3")
examples=$(realpath "$4")
movies=$(realpath "$5")
command -v ffmpeg >/dev/null || { echo "check_fixity: skipped: ffmpeg is not installed"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_fixity: $*"; exit 1; }

# run ARGS...: the film maker, its output in $scratch/stdout and
# $scratch/stderr, its status in $status.
run() {
  status=0
  "$video" "$@" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
}

# verifies MOVIE FILM [--rate R]: --verify says the film holds the movie.
verifies() {
  local movie=$1 film=$2
  shift 2
  run --verify "$@" "$movie" "$film"
  [ "$status" = 0 ] || fail "--verify $* $movie $film: status $status: $(cat "$scratch/stderr")"
  [ ! -s "$scratch/stderr" ] || fail "--verify $film: wrote to stderr: $(cat "$scratch/stderr")"
  grep -q "^$film: [0-9]* frames, [0-9]* ticks at [0-9]* a second, the pixels and times of $movie" "$scratch/stdout" ||
    fail "--verify $film: printed $(cat "$scratch/stdout")"
}

# refuses MOVIE FILM PATTERN: --verify fails with status 1, one line on
# standard error that matches PATTERN, nothing on standard output.
refuses() {
  run --verify "$1" "$2"
  [ "$status" = 1 ] || fail "--verify $2: status $status, not 1: $(cat "$scratch/stdout")"
  [ ! -s "$scratch/stdout" ] || fail "--verify $2: printed $(cat "$scratch/stdout")"
  [ "$(wc -l <"$scratch/stderr")" = 1 ] || fail "--verify $2: not one line: $(cat "$scratch/stderr")"
  grep -q "^animj-frames-video: $2: $3" "$scratch/stderr" || fail "--verify $2: said $(cat "$scratch/stderr")"
}

# --- The probe's checksums and ffmpeg's framemd5 ----------------------------------

for example in bouncing halfbrite hamsweep; do
  movie=$examples/$example.anim
  "$video" --square "$movie" "$scratch/$example.mkv" >/dev/null
  "$probe" --checksums "$movie" | sed -n 's/.*"md5": "\([0-9a-f]*\)".*/\1/p' >"$scratch/probe.md5"
  ffmpeg -v error -i "$scratch/$example.mkv" -f framemd5 -pix_fmt rgb24 - | grep -v '^#' |
    awk -F', *' '{ print $6 }' >"$scratch/film.md5"
  [ -s "$scratch/probe.md5" ] || fail "$example: the probe gave no checksums"
  cmp -s "$scratch/probe.md5" "$scratch/film.md5" ||
    fail "$example: the probe's MD5s are not ffmpeg's framemd5 of the film: $(diff "$scratch/probe.md5" "$scratch/film.md5" | head -5)"
done

# --- --verify on the film maker's films ------------------------------------------

# Each kind of film at the movie's own shape, with square pixels, with a
# shape given and at another rate; the small movies are of odd sizes (the
# MP4's black edge) and HAM (a GIF of colours chosen frame by frame).
films=0
for movie in "$examples"/*.anim "$movies/indexed5-odd-width.anim" "$movies/ham6.anim" "$movies/wide64-ehb.anim"; do
  name=$(basename "$movie" .anim)
  for ext in mkv mp4 gif png; do
    for shape in own --square --aspect=20:11 --rate=50; do
      film=$scratch/$name.${shape#--}.$ext
      options=()
      [ "$shape" = own ] || options=("$shape")
      "$video" "${options[@]}" "$movie" "$film" >/dev/null 2>"$scratch/made" || fail "$film: not made: $(cat "$scratch/made")"
      if [ "$shape" = --rate=50 ]; then
        verifies "$movie" "$film" --rate 50
        run --verify "$movie" "$film"
        [ "$status" = 1 ] || fail "$film: a film at 50 ticks a second passed for one at the movie's 60"
      else
        verifies "$movie" "$film"
      fi
      films=$((films + 1))
    done
  done
done
[ "$films" -ge 48 ] || fail "only $films films were verified"

# --- Films with a frame changed, dropped or retimed --------------------------------

movie=$examples/bouncing.anim
frames=$scratch/frames
mkdir "$frames"
printf 'y\n' | "$program" "$movie" "$frames/f" >/dev/null
# Every frame of bouncing.anim is shown 2 ticks at 60 a second: 30 frames
# a second, each start rounded to Matroska's milliseconds as the film
# maker rounds it. ffmpeg's own film of the frames holds the movie.
# lossless FILM ARGS...: ffmpeg's FFV1 film of the frames its ARGS give.
lossless() { local film=$1; shift; ffmpeg -v error "$@" -c:v ffv1 -pix_fmt bgr0 -fps_mode passthrough "$film"; }
lossless "$scratch/whole.mkv" -framerate 30 -i "$frames/f.%04d.bmp"
verifies "$movie" "$scratch/whole.mkv"

# Frame 5 as frame 6's picture.
mkdir "$scratch/changed"
cp "$frames"/f.*.bmp "$scratch/changed/"
cp "$frames/f.0006.bmp" "$scratch/changed/f.0005.bmp"
lossless "$scratch/changed.mkv" -framerate 30 -i "$scratch/changed/f.%04d.bmp"
refuses "$movie" "$scratch/changed.mkv" "frame 5 differs from the movie's: at x [0-9]*, y [0-9]* the film has #[0-9a-f]\{6\} and the movie #[0-9a-f]\{6\}$"

# Frame 7 left out: the frames after it come one early.
mkdir "$scratch/dropped"
i=0
for k in $(seq 1 24); do
  [ "$k" = 7 ] && continue
  i=$((i + 1))
  cp "$frames/$(printf 'f.%04d.bmp' "$k")" "$scratch/dropped/$(printf 'f.%04d.bmp' "$i")"
done
lossless "$scratch/dropped.mkv" -framerate 30 -i "$scratch/dropped/f.%04d.bmp"
refuses "$movie" "$scratch/dropped.mkv" "frame 7 differs from the movie's"

# The last frame left out: every picture is right, and the film ends early.
lossless "$scratch/short.mkv" -framerate 30 -i "$frames/f.%04d.bmp" -frames:v 23
refuses "$movie" "$scratch/short.mkv" "the film ends after 23 frames, the movie 24$"

# Frame 10 one tick late (at 60 a second: its start at tick 19, not 18):
# frame 9 is shown a tick longer.
lossless "$scratch/retimed.mkv" -framerate 60 -i "$frames/f.%04d.bmp" -vf "setpts='2*N+eq(N,9)'"
refuses "$movie" "$scratch/retimed.mkv" "frame 9 ends at 0.317000 s in the film and at 0.300000 s in the movie$"

# Another movie's film.
refuses "$examples/halfbrite.anim" "$scratch/whole.mkv" "frame 1 differs from the movie's"

# --- The command line ----------------------------------------------------------

for args in "--verify" "--verify $movie" "--verify --rate 0 $movie x.mkv" "--verify $movie a.mkv b.mkv"; do
  # shellcheck disable=SC2086 # the words of the command line
  run $args
  [ "$status" = 2 ] || fail "$args: status $status, not 2"
  grep -q '^Usage: animj-frames-video --verify' "$scratch/stderr" || fail "$args: said $(cat "$scratch/stderr")"
done
run --verify "$movie" "$scratch/none.mkv"
[ "$status" = 1 ] || fail "a missing film: status $status"
grep -q "^animj-frames-video: $scratch/none.mkv: cannot open the film: " "$scratch/stderr" || fail "a missing film: $(cat "$scratch/stderr")"
run --verify "$scratch/none.anim" "$scratch/whole.mkv"
[ "$status" = 1 ] || fail "a missing movie: status $status"
grep -q "^animj-frames-video: $scratch/none.anim: Unable to open the file. (no such file)$" "$scratch/stderr" ||
  fail "a missing movie: $(cat "$scratch/stderr")"
echo "check_fixity: $films films verified"
