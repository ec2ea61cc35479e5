#!/usr/bin/env bash
# animj-frames-batch end to end: a tree of movies with awkward names, two
# movies of one name in different folders, a broken movie, an upper-case
# name, a movie without an extension and files that are not movies; every
# folder of frames checked against a direct conversion of the same movie,
# results.tsv to the byte, a second run that skips what is done, the number
# of conversions at once, films with --film, and the manual page's example
# examples of the manual pages as rendered.
#   check_batch.sh <animj-frames-batch> <animj-frames-video> <animj-frames> <examples dir> <page>...
set -euo pipefail
batch=$(realpath "$1")
video=$(realpath "$2")
program=$(realpath "$3")
examples=$(realpath "$4")
shift 4
pages=("$@")
shell=$(command -v dash || command -v sh)
export ANIMJ_FRAMES=$program

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_batch: $*"; exit 1; }

# The tools as installed: side by side on PATH.
mkdir "$scratch/bin"
ln -s "$program" "$scratch/bin/animj-frames"
ln -s "$video" "$scratch/bin/animj-frames-video"
ln -s "$batch" "$scratch/bin/animj-frames-batch"

# run DIR ARGS...: the batch in DIR; $status, $scratch/stdout, $scratch/stderr.
run() {
  local dir=$1
  shift
  status=0
  (cd "$dir" && PATH="$scratch/bin:$PATH" "$shell" "$batch" "$@") >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
}

# The escape of results.tsv: \ \t \n \r.
escape() { local s=${1//\\/\\\\}; s=${s//$'\t'/\\t}; s=${s//$'\n'/\\n}; printf '%s' "${s//$'\r'/\\r}"; }

# Each example converted directly, for comparison.
for example in bouncing halfbrite hamsweep; do
  mkdir -p "$scratch/direct/$example"
  printf 'y\n' | "$program" "$examples/$example.anim" "$scratch/direct/$example/f" >/dev/null
done

# Movie path under movies/ -> the example it is a copy of; its folder and
# base name under frames/ follow from it.
declare -A source=(
  ["rock 'n' roll.anim"]=bouncing
  ["two  spaced  words.anim"]=halfbrite
  ['x$(id -u).anim']=hamsweep
  ['x$(touch injected).anim']=bouncing
  ['-dash.anim']=halfbrite
  [$'tab\there, line\nend.anim']=hamsweep
  ['a/same.anim']=bouncing
  ['b/same.anim']=hamsweep
  ['UPPER.ANIM']=halfbrite
  ['deep/er/no extension']=bouncing
)
work=$scratch/work
mkdir -p "$work/movies/old"
for name in "${!source[@]}"; do
  mkdir -p "$work/movies/$(dirname -- "$name")"
  cp "$examples/${source[$name]}.anim" "$work/movies/$name"
done
# A movie that cannot be converted, and files that are not movies.
broken=$'old/bro\nken.anim'
printf 'FORM\0\0\0\x10ANIMjunkjunk' >"$work/movies/$broken"
printf 'just text' >"$work/movies/notes.anim"
printf 'FORM\0\0\0\x10ILBM' >"$work/movies/old/picture.iff"
: >"$work/movies/empty"

# folder_of NAME, base_of NAME: where the batch puts a movie's frames.
folder_of() { printf '%s' "frames/$1"; }
base_of() { local file=${1##*/} stem; stem=${file%.*}; printf '%s' "frames/$1/${stem:-$file}"; }

# check_frames NAME: the movie's folder holds its frames and listing,
# each equal to the direct conversion's, and nothing else.
check_frames() {
  local name=$1 direct=$scratch/direct/${source[$1]} base count k frame
  base=$work/$(base_of "$name")
  count=$(wc -l <"$direct/f_ansq.txt")
  [ "$(find "$work/$(folder_of "$name")" -type f -printf x | wc -c)" -eq $((count + 1)) ] ||
    fail "'$name': expected $count frames and a listing, found: $(ls -A "$work/$(folder_of "$name")")"
  for ((k = 1; k <= count; ++k)); do
    frame=$(printf '%04d' "$k")
    cmp -s "$base.$frame.bmp" "$direct/f.$frame.bmp" || fail "'$name': frame $k differs or is missing"
  done
  cmp -s "${base}_ansq.txt" "$direct/f_ansq.txt" || fail "'$name': listing differs or is missing"
}

# expected_results REASON FILM_EXT: results.tsv for the tree, every movie
# converted with that reason (and film), the broken one failed.
expected_results() {
  local reason=$1 ext=${2-} name film
  printf 'movie\tstatus\tframes\treason\tfilm\n'
  {
    for name in "${!source[@]}"; do
      film=""
      [ -z "$ext" ] || film=$(escape "$(base_of "$name").$ext")
      printf '%s\tconverted\t%d\t%s\t%s\n' "$(escape "movies/$name")" \
        "$(wc -l <"$scratch/direct/${source[$name]}/f_ansq.txt")" "$reason" "$film"
    done
    printf "%s\tfailed\t\tThe first frame wasn't found or wasn't valid. (found \"junk\" at byte 12 where the first picture should be)\t\n" "$(escape "movies/$broken")"
  } | LC_ALL=C sort
}

# --- The first run -------------------------------------------------------------

run "$work" -j 3 movies frames
[ "$status" = 1 ] || fail "status $status although one movie is broken"
[ "$(cat "$scratch/stdout")" = "11 movies: 10 converted (0 done before), 1 failed; results in frames/results.tsv" ] ||
  fail "summary: $(cat "$scratch/stdout")"
[ "$(cat "$scratch/stderr")" = "animj-frames-batch: movies/$broken: The first frame wasn't found or wasn't valid. (found \"junk\" at byte 12 where the first picture should be)" ] ||
  fail "standard error: $(cat "$scratch/stderr")"
cmp -s "$work/frames/results.tsv" <(expected_results "") ||
  fail "results.tsv: $(diff <(expected_results "") "$work/frames/results.tsv")"
for name in "${!source[@]}"; do check_frames "$name"; done
# The same name in two folders: two folders of frames, each of its movie.
cmp -s "$work/frames/a/same.anim/same.0013.bmp" "$scratch/direct/bouncing/f.0013.bmp" || fail "a/same.anim: not its frames"
# No folder for the broken movie or for what is not a movie; no name run
# as a command; nothing made outside frames/.
[ ! -e "$work/frames/$broken" ] || fail "a folder for the broken movie: $(ls -A "$work/frames/$broken")"
[ "$(ls -A "$work/frames/old")" = "" ] || fail "folders for files that are not movies: $(ls -A "$work/frames/old")"
for name in notes.anim empty; do [ ! -e "$work/frames/$name" ] || fail "a folder for $name"; done
[ "$(cd "$work" && ls -A)" = "$(printf 'frames\nmovies')" ] || fail "side effect in the work folder: $(ls -A "$work")"
[ -z "$(find "$work/frames" -name '.*')" ] || fail "scratch files left: $(find "$work/frames" -name '.*')"

# --- Run again: what is done is skipped; an interrupted conversion and a
# changed movie are done again ------------------------------------------------

stamp() { stat -c %Y.%i "$work/$(base_of "$1")_ansq.txt"; }
before=$(stamp "rock 'n' roll.anim")
run "$work" movies frames
[ "$status" = 1 ] || fail "second run: status $status"
[ "$(cat "$scratch/stdout")" = "11 movies: 10 converted (10 done before), 1 failed; results in frames/results.tsv" ] ||
  fail "second run: $(cat "$scratch/stdout")"
cmp -s "$work/frames/results.tsv" <(expected_results "skipped: its listing is newer than the movie") ||
  fail "second run: results.tsv: $(diff <(expected_results "skipped: its listing is newer than the movie") "$work/frames/results.tsv")"
[ "$(stamp "rock 'n' roll.anim")" = "$before" ] || fail "second run: a movie was converted again"

rm "$work/$(base_of 'b/same.anim')_ansq.txt"
touch "$work/movies/UPPER.ANIM"
run "$work" movies frames
[ "$(cat "$scratch/stdout")" = "11 movies: 10 converted (8 done before), 1 failed; results in frames/results.tsv" ] ||
  fail "third run: $(cat "$scratch/stdout")"
for name in b/same.anim UPPER.ANIM; do
  grep -qF "$(printf 'movies/%s\tconverted\t%d\t\t' "$name" "$(wc -l <"$scratch/direct/${source[$name]}/f_ansq.txt")")" "$work/frames/results.tsv" ||
    fail "third run: $name not converted again"
  check_frames "$name"
done

# --- N conversions at once ------------------------------------------------------

# A stand-in for animj-frames-video that notes how many run at once.
mkdir "$scratch/count" "$scratch/running"
cat >"$scratch/fake-video" <<'EOF'
#!/bin/sh
# --frames BASE -- MOVIE
mkdir "$RUNNING/$$"
ls "$RUNNING" | wc -l >>"$RUNNING.max"
sleep 0.5
printf '   1     *     2\n' >"$2_ansq.txt"
rmdir "$RUNNING/$$"
EOF
chmod +x "$scratch/fake-video"
mkdir -p "$scratch/count/movies"
for i in 1 2 3 4 5 6 7 8; do cp "$examples/bouncing.anim" "$scratch/count/movies/m$i"; done
processors=$(getconf _NPROCESSORS_ONLN 2>/dev/null || nproc)
for jobs in 3 default; do
  rm -rf "$scratch/count/frames" "$scratch/running.max"
  if [ $jobs = default ]; then
    RUNNING=$scratch/running ANIMJ_FRAMES_VIDEO=$scratch/fake-video run "$scratch/count" movies frames
    want=$((processors < 8 ? processors : 8))
  else
    RUNNING=$scratch/running ANIMJ_FRAMES_VIDEO=$scratch/fake-video run "$scratch/count" movies frames -j $jobs
    want=$jobs
  fi
  [ "$status" = 0 ] || fail "-j $jobs: status $status: $(cat "$scratch/stderr")"
  most=$(sort -n "$scratch/running.max" | tail -n 1)
  [ "$most" = "$want" ] || fail "-j $jobs: at most $most conversions at once, not $want"
done

# An interrupted batch: the results of the movies done so far; run again,
# it goes on where it stopped.
rm -rf "$scratch/count/frames"
(cd "$scratch/count" && RUNNING=$scratch/running ANIMJ_FRAMES_VIDEO=$scratch/fake-video PATH="$scratch/bin:$PATH" \
  exec "$shell" "$batch" -j 2 movies frames >"$scratch/stdout" 2>"$scratch/stderr") &
# Ended once two movies are done.
for ((i = 0; i < 300; i++)); do
  [ "$(find "$scratch/count/frames" -name '*_ansq.txt' 2>/dev/null | wc -l)" -lt 2 ] || break
  sleep 0.1
done
kill -TERM $!
status=0
wait $! || status=$?
[ "$status" = 143 ] || fail "interrupted: status $status: $(cat "$scratch/stderr")"
done_before=$(($(wc -l <"$scratch/count/frames/results.tsv") - 1))
((done_before >= 1 && done_before < 8)) || fail "interrupted: $done_before movies in results.tsv"
grep -q "^$done_before movies: $done_before converted (0 done before), 0 failed; results in frames/results.tsv$" "$scratch/stdout" ||
  fail "interrupted: $(cat "$scratch/stdout")"
# The conversions under way when it ended were waited for: none goes on.
[ -z "$(ls "$scratch/running")" ] || fail "interrupted: conversions go on after the batch: $(ls "$scratch/running")"
listings=$(find "$scratch/count/frames" -name '*_ansq.txt' | wc -l)
[ "$listings" = "$done_before" ] || fail "interrupted: $listings listings, but $done_before movies in results.tsv"
RUNNING=$scratch/running ANIMJ_FRAMES_VIDEO=$scratch/fake-video run "$scratch/count" -j 4 movies frames
[ "$(cat "$scratch/stdout")" = "8 movies: 8 converted ($listings done before), 0 failed; results in frames/results.tsv" ] ||
  fail "run again after an interruption: $(cat "$scratch/stdout")"
[ -z "$(find "$scratch/count/frames" -name '.*')" ] || fail "scratch files left: $(find "$scratch/count/frames" -name '.*')"

# Interrupted after a movie failed: still the signal's status.
rm -rf "$scratch/count/frames" "$scratch/count/failed"
cat >"$scratch/fail-video" <<'EOF'
#!/bin/sh
# --frames BASE -- MOVIE: m1 fails at once, the others say something and
# take their time.
case $4 in
  */m1) : >"$FAILED"; echo "m1: damaged" >&2; exit 1 ;;
esac
echo "still working" >&2
sleep 5
printf '   1     *     2\n' >"$2_ansq.txt"
EOF
chmod +x "$scratch/fail-video"
(cd "$scratch/count" && FAILED=$scratch/count/failed ANIMJ_FRAMES_VIDEO=$scratch/fail-video PATH="$scratch/bin:$PATH" \
  exec "$shell" "$batch" -j 3 movies frames >"$scratch/stdout" 2>"$scratch/stderr") &
for ((i = 0; i < 300; i++)); do
  [ ! -e "$scratch/count/failed" ] || break
  sleep 0.1
done
sleep 0.5
kill -TERM $!
status=0
wait $! || status=$?
[ "$status" = 143 ] || fail "interrupted after a failure: status $status, not 143: $(cat "$scratch/stderr")"
# Only the movies' results: a message of a film maker still at work is none.
awk -F '\t' 'NR > 1 && (NF != 5 || $1 !~ /^movies\/m[0-9]$/) { bad = 1 } END { exit bad }' \
  "$scratch/count/frames/results.tsv" ||
  fail "interrupted after a failure: results.tsv holds more than results: $(cat "$scratch/count/frames/results.tsv")"

# --- Refusals -----------------------------------------------------------------

mkdir -p "$scratch/refuse/movies/inner"
# status | expected text on stderr | arguments (split on spaces)
refusals=(
  "1|nowhere: no such folder|nowhere frames"
  "2|movies/inner: is inside movies; give a folder outside it|movies movies/inner"
  "2|movies: is inside movies|movies movies"
  "2|0: the number of conversions at once must be a whole number|-j 0 movies frames"
  "2|x: the number of conversions at once must be a whole number|movies frames --jobs=x"
  "2|avi: unknown film (use mkv, mp4, gif, png or apng)|--film avi movies frames"
  "2|Usage: animj-frames-batch [-j N] [--film EXT] [--] SOURCE OUTPUT|movies"
  "2|Usage: animj-frames-batch|movies frames more"
  "2|Usage: animj-frames-batch|--bogus movies frames"
)
for entry in "${refusals[@]}"; do
  IFS='|' read -r want_status want_text args <<<"$entry"
  # shellcheck disable=SC2086 # the table's words
  run "$scratch/refuse" $args
  [ "$status" = "$want_status" ] || fail "$args: status $status, not $want_status ($(cat "$scratch/stderr"))"
  grep -qF -- "$want_text" "$scratch/stderr" || fail "$args: stderr is '$(cat "$scratch/stderr")', not '$want_text'"
  [ ! -s "$scratch/stdout" ] || fail "$args: wrote to stdout: $(cat "$scratch/stdout")"
  [ "$(cd "$scratch/refuse" && find . | LC_ALL=C sort | tr '\n' ' ')" = ". ./movies ./movies/inner " ] ||
    fail "$args: files made: $(cd "$scratch/refuse" && find .)"
done
# A movie named results.tsv at the top of SOURCE: refused before anything
# is converted.
mkdir -p "$scratch/clash/movies"
cp "$examples/bouncing.anim" "$scratch/clash/movies/results.tsv"
run "$scratch/clash" movies frames
[ "$status" = 2 ] || fail "a movie named results.tsv: status $status, not 2"
grep -qF "movies/results.tsv: a movie of this name would take the place of the results" "$scratch/stderr" ||
  fail "a movie named results.tsv: stderr is '$(cat "$scratch/stderr")'"
[ -z "$(ls -A "$scratch/clash/frames" 2>/dev/null)" ] || fail "a movie named results.tsv: made $(ls -A "$scratch/clash/frames")"
run "$scratch/refuse" -h
[ "$status" = 0 ] && grep -q '^Usage: animj-frames-batch \[-j N\] \[--film EXT\] \[--\] SOURCE OUTPUT$' "$scratch/stdout" ||
  fail "-h: status $status: $(cat "$scratch/stdout")"
run "$scratch/refuse" --version
[ "$status" = 0 ] && grep -qx 'animj-frames-batch (animj-frames) [0-9]*\.[0-9]*\.[0-9]*' "$scratch/stdout" ||
  fail "--version: $(cat "$scratch/stdout")"
# A name that begins with a dash, after --.
mkdir -p "$scratch/dash/-movies"
cp "$examples/hamsweep.anim" "$scratch/dash/-movies/h.anim"
run "$scratch/dash" -- -movies -frames
[ "$status" = 0 ] || fail "-- -movies -frames: status $status: $(cat "$scratch/stderr")"
cmp -s "$scratch/dash/-frames/h.anim/h_ansq.txt" "$scratch/direct/hamsweep/f_ansq.txt" || fail "-- -movies -frames: no listing"

# --- Films, and the manual page's example as rendered --------------------------

if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
  echo "check_batch: the films are skipped: ffmpeg or ffprobe is not installed"
  echo "check_batch: every movie as its own"
  exit 0
fi

# Each page's example (in its EXAMPLES) that runs the batch, as a reader
# sees it rendered, without the page's indentation, on a tree of two movies of one name.
for page in "${pages[@]}"; do
  dir=$scratch/films/$(basename "$page")
  groff -man -Tutf8 -P-cbou "$page" >"$scratch/page.txt"
  awk '/^[A-Z]/ { examples = $0 == "EXAMPLES" } examples && /^ +animj-frames-batch / { sub(/^ */, ""); print }' \
    "$scratch/page.txt" >"$scratch/example.sh"
  [ "$(wc -l <"$scratch/example.sh")" = 1 ] || fail "not one animj-frames-batch example in $page: $(cat "$scratch/example.sh")"
  LC_ALL=C grep -q '[^ -~]' "$scratch/example.sh" && fail "the rendered example is not plain ASCII: $(cat "$scratch/example.sh")"
  mkdir -p "$dir/movies/one" "$dir/movies/two"
  cp "$examples/hamsweep.anim" "$dir/movies/one/m.anim"
  cp "$examples/halfbrite.anim" "$dir/movies/two/m.anim"
  status=0
  (cd "$dir" && PATH="$scratch/bin:$PATH" "$shell" "$scratch/example.sh") >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
  [ "$status" = 0 ] || fail "$page's example: status $status: $(cat "$scratch/stderr")"
  out=$(sed -n 's/.*results in \(.*\)\/results.tsv$/\1/p' "$scratch/stdout")
  [ -n "$out" ] || fail "$page's example: $(cat "$scratch/stdout")"
  ext=$(awk -F '\t' 'NR == 2 { n = split($5, p, "."); print p[n] }' "$dir/$out/results.tsv")
  for one in one two; do
    film=$dir/$out/$one/m.anim/m.$ext
    [ -f "$film" ] || fail "$page's example: no film $film"
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$film")
    [ "$frames" = "$(wc -l <"$dir/$out/$one/m.anim/m_ansq.txt")" ] || fail "$film: $frames frames"
  done
  grep -qF "$(printf 'movies/one/m.anim\tconverted\t12\t\t%s/one/m.anim/m.%s' "$out" "$ext")" "$dir/$out/results.tsv" ||
    fail "$page's example: results.tsv: $(cat "$dir/$out/results.tsv")"
done
# Run again, the films too are skipped; a film that is gone is made again.
run "$dir" movies "$out" --film "$ext"
grep -c 'skipped: ' "$dir/$out/results.tsv" | grep -qx 2 || fail "films run again: $(cat "$dir/$out/results.tsv")"
rm "$dir/$out/two/m.anim/m.$ext"
run "$dir" movies "$out" --film "$ext"
[ -f "$dir/$out/two/m.anim/m.$ext" ] || fail "a film that is gone is not made again"
echo "check_batch: every movie as its own"
