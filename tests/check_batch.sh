#!/usr/bin/env bash
# animj-frames-batch end to end: a tree of movies with awkward names (a
# backslash, a line feed and other control characters among them), two
# movies of one name in different folders, a broken movie, an upper-case
# name, a movie without an extension and files that are not movies; every
# folder of frames checked against a direct conversion of the same movie,
# results.tsv to the byte, runs again that skip what is done and redo what
# changed, the number of conversions at once, stops by signal and by
# SIGKILL, the refusals, shares of the tree, films with --film through a
# stand-in film maker, and the manual pages' examples as rendered.
#   check_batch.sh <animj-frames-batch> <animj-frames> <examples dir> <film maker or ""> <page>...
# The film maker, when given, makes the films of the pages' examples,
# which are then read back with ffprobe; otherwise this test's stand-in
# makes them with ffmpeg from the frames.
#
# Whatever waits for the batch's children waits for an event: a line on a
# FIFO that the stand-in film maker writes when it starts, and the end of
# a FIFO that every stand-in holds open while it runs. The reads have a
# time limit only so that a batch that hangs fails the test.
set -euo pipefail
batch=$(realpath "$1")
program=$(realpath "$2")
examples=$(realpath "$3")
film_maker=${4:+$(realpath "$4")}
shift 4
pages=("$@")

scratch=$(mktemp -d)
mounts=()
cleanup() {
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
  # Stand-ins still waiting at their gates are let go.
  for gate in "$scratch"/gates/*; do [ -p "$gate" ] && timeout 1 sh -c 'echo go >"$1"' sh "$gate" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "check_batch: $*"; exit 1; }

# The batch as installed: on PATH.
mkdir "$scratch/bin"
ln -s "$batch" "$scratch/bin/animj-frames-batch"

# run DIR ARGS...: the batch in DIR; $status, $scratch/stdout, $scratch/stderr.
run() {
  local dir=$1
  shift
  status=0
  (cd "$dir" && PATH="$scratch/bin:$PATH" animj-frames-batch "$@") >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
}

# The escape of results.tsv: \ \t \n \r, and every other control
# character as \xNN.
escape() {
  printf '%s' "$1" | perl -0777 -pe 's/\\/\\\\/g; s/\t/\\t/g; s/\n/\\n/g; s/\r/\\r/g; s/([\x00-\x1f\x7f])/sprintf("\\x%02x", ord $1)/ge'
}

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
  ['a\n.anim']=bouncing
  [$'a\n.anim']=halfbrite
  [$'bell\a and escape\e.anim']=hamsweep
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
broken_reason="The first frame wasn't found or wasn't valid. (found \"junk\" at byte 12 where the first picture should be)"
printf 'FORM\0\0\0\x10ANIMjunkjunk' >"$work/movies/$broken"
printf 'just text' >"$work/movies/notes.anim"
printf 'FORM\0\0\0\x10ILBM' >"$work/movies/old/picture.iff"
: >"$work/movies/empty"
movies=$((${#source[@]} + 1))
others=3

# folder_of NAME: where the batch puts a movie's frames, the movie's own
# name; base_of NAME: their base name, in $base, by the rule of the
# manual page as far as these names need it: the leaf after any '\', its
# extension dropped (not from a first point), controls and \ : * ? " < > |
# made '_', closing points and spaces dropped, "movie" for nothing left.
folder_of() { printf '%s' "frames/$1"; }
base_of() {
  local stem=${1##*/}
  stem=${stem##*\\}
  [[ $stem == ?*.* ]] && stem=${stem%.*}
  stem=$(printf '%sx' "$stem" | LC_ALL=C tr '\001-\037\177\\:*?"<>|' '[_*]')
  stem=${stem%x}
  while [[ $stem == *[.\ ] ]]; do stem=${stem%?}; done
  base="frames/$1/${stem:-movie}"
}
frames_of() { wc -l <"$scratch/direct/${source[$1]}/f_ansq.txt"; }

# check_frames NAME: the movie's folder holds its frames and listing,
# each equal to the direct conversion's, and its record; nothing else.
check_frames() {
  local name=$1 direct=$scratch/direct/${source[$1]} base count k frame
  base_of "$name"
  base=$work/$base
  count=$(frames_of "$name")
  [ "$(find "$work/$(folder_of "$name")" -type f ! -name .animj-frames-batch -printf x | wc -c)" -eq $((count + 1)) ] ||
    fail "'$name': expected $count frames and a listing, found: $(ls -A "$work/$(folder_of "$name")")"
  [ -f "$work/$(folder_of "$name")/.animj-frames-batch" ] || fail "'$name': no record of its conversion"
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
      base_of "$name"
      [ -z "$ext" ] || film=$(escape "$base.$ext")
      printf '%s\tconverted\t%d\t%s\t%s\n' "$(escape "movies/$name")" "$(frames_of "$name")" "$reason" "$film"
    done
    printf '%s\tfailed\t\t%s\t\n' "$(escape "movies/$broken")" "$(escape "$broken_reason")"
  } | LC_ALL=C sort
}
summary() { printf '%d movies: %d converted (%d done before), %d failed; %d files that are not movies; results in frames/results.tsv' "$@" "$others"; }
skipped="skipped: converted before; the movie and its files are as they were"

# --- The first run -------------------------------------------------------------

run "$work" -j 3 movies frames
[ "$status" = 1 ] || fail "status $status although one movie is broken"
[ "$(cat "$scratch/stdout")" = "$(summary $movies $((movies - 1)) 0 1)" ] || fail "summary: $(cat "$scratch/stdout")"
[ "$(cat "$scratch/stderr")" = "animj-frames-batch: movies/$broken: $broken_reason" ] ||
  fail "standard error: $(cat "$scratch/stderr")"
cmp -s "$work/frames/results.tsv" <(expected_results "") ||
  fail "results.tsv: $(diff <(expected_results "") "$work/frames/results.tsv")"
# A backslash and n, and a line feed: two lines.
grep -qxF "$(printf 'movies/a\\\\n.anim\tconverted\t%d\t\t' "$(frames_of 'a\n.anim')")" "$work/frames/results.tsv" ||
  fail "a\\n.anim: not escaped"
grep -qxF "$(printf 'movies/a\\n.anim\tconverted\t%d\t\t' "$(frames_of $'a\n.anim')")" "$work/frames/results.tsv" ||
  fail "a<LF>.anim: not escaped"
grep -qF 'movies/bell\x07 and escape\x1b.anim' "$work/frames/results.tsv" || fail "control characters not escaped"
for name in "${!source[@]}"; do check_frames "$name"; done
# The same name in two folders: two folders of frames, each of its movie.
cmp -s "$work/frames/a/same.anim/same.0013.bmp" "$scratch/direct/bouncing/f.0013.bmp" || fail "a/same.anim: not its frames"
# No folder for the broken movie or for what is not a movie; no name run
# as a command; nothing made outside frames/.
[ ! -e "$work/frames/$broken" ] || fail "a folder for the broken movie: $(ls -A "$work/frames/$broken")"
[ -z "$(ls -A "$work/frames/old" 2>/dev/null)" ] || fail "folders for files that are not movies: $(ls -A "$work/frames/old")"
for name in notes.anim empty; do [ ! -e "$work/frames/$name" ] || fail "a folder for $name"; done
[ "$(cd "$work" && ls -A)" = "$(printf 'frames\nmovies')" ] || fail "side effect in the work folder: $(ls -A "$work")"
leftovers() { find "$1" -name '.*' ! -name .animj-frames-batch -o -name .animj-frames-batch -type d; }
[ -z "$(leftovers "$work/frames")" ] || fail "scratch files left: $(leftovers "$work/frames")"

# --- Run again: what is done is skipped; what changed is done again ----------

stamp() { base_of "$1"; stat -c %Y.%i "$work/${base}_ansq.txt"; }
before=$(stamp "rock 'n' roll.anim")
run "$work" movies frames
[ "$status" = 1 ] || fail "second run: status $status"
[ "$(cat "$scratch/stdout")" = "$(summary $movies $((movies - 1)) $((movies - 1)) 1)" ] ||
  fail "second run: $(cat "$scratch/stdout")"
cmp -s "$work/frames/results.tsv" <(expected_results "$skipped") ||
  fail "second run: results.tsv: $(diff <(expected_results "$skipped") "$work/frames/results.tsv")"
[ "$(stamp "rock 'n' roll.anim")" = "$before" ] || fail "second run: a movie was converted again"

# Each change, and the movie it is made to: its listing gone, the movie
# touched, a frame gone, a frame cut short, a movie whose bytes changed
# with its size and time kept, and a record cut short.
base_of 'b/same.anim'; rm "$work/${base}_ansq.txt"
touch "$work/movies/UPPER.ANIM"
base_of 'a/same.anim'; rm "$work/$base.0007.bmp"
base_of 'two  spaced  words.anim'; truncate -s 1000 "$work/$base.0002.bmp"
changed="$work/movies/rock 'n' roll.anim"
time_before=$(stat -c %y "$changed")
printf '\xff' | dd of="$changed" bs=1 seek=$(($(stat -c %s "$changed") - 1)) conv=notrunc 2>/dev/null
touch -d "$time_before" "$changed"
truncate -s 40 "$work/frames/deep/er/no extension/.animj-frames-batch"
run "$work" movies frames
[ "$(cat "$scratch/stdout")" = "$(summary $movies $((movies - 1)) $((movies - 7)) 1)" ] ||
  fail "third run: $(cat "$scratch/stdout")"
for name in b/same.anim UPPER.ANIM a/same.anim 'two  spaced  words.anim' "rock 'n' roll.anim" 'deep/er/no extension'; do
  grep -qF "$(printf '%s\tconverted\t%d\t\t' "$(escape "movies/$name")" "$(frames_of "$name")")" "$work/frames/results.tsv" ||
    fail "third run: $name not converted again: $(cat "$work/frames/results.tsv")"
  [ "$name" = "rock 'n' roll.anim" ] || check_frames "$name"
done

# --- The stand-in film maker ---------------------------------------------------

# animj-frames-video --result FILE [--square|--aspect X:Y] --rate R --
# BASE OUTPUT: says it started on the FIFO $ARRIVED with its pid, holds
# $ALIVE open while it runs, waits at its own gate (a FIFO) until the test
# lets it go, then writes OUTPUT and its result to FILE; its arguments
# after FILE go to $CALLS. Each notes in $RUNNING.max how many stand-ins
# run as it starts. With $FAIL_ON set, the movie whose BASE ends so fails
# at once with a reason in its result (and words on standard error,
# which are not the reason); with $KILL_ON, it kills the conversion that
# started it (as the system does one that takes too much memory).
mkdir -p "$scratch/gates"
cat >"$scratch/stand-in" <<'EOF'
#!/bin/bash
exec 4>"$ALIVE"
[ "$1" = --result ] || exit 2
result=$2
shift 2
# The result whole or not at all, as the film maker writes it.
say_result() { printf 'status %s\nreason %s\n' "$1" "$2" >"$result.part" && mv "$result.part" "$result"; }
mkdir "$RUNNING/$$"
ls "$RUNNING" | wc -l >>"$RUNNING.max"
printf '%s\n' "$*" >>"$CALLS"
out=${!#}
base=${*: -2:1}
if [ -n "${FAIL_ON-}" ] && [ "${base%"$FAIL_ON"}" != "$base" ]; then
  printf 'ffmpeg said this\nanimj-frames-video: %s: damaged\n' "$out" >&2
  say_result 1 "$out: damaged"
  exit 1
fi
if [ -n "${KILL_ON-}" ] && [ "${base%"$KILL_ON"}" != "$base" ]; then
  kill -KILL $PPID
  exit 1
fi
echo "still working" >&2
gate=$GATES/$$
mkfifo "$gate"
echo $$ >"$ARRIVED"
read -r _ <"$gate"
rm -f "$gate"
rmdir "$RUNNING/$$"
printf 'film of %s\n' "$base" >"$out"
say_result 0 ""
EOF
chmod +x "$scratch/stand-in"
export ANIMJ_FRAMES_VIDEO=$scratch/stand-in GATES=$scratch/gates CALLS=$scratch/calls
export ARRIVED=$scratch/arrived ALIVE=$scratch/alive RUNNING=$scratch/running
mkfifo "$ARRIVED" "$ALIVE"
mkdir "$RUNNING"

# A shell starts a command in the background with SIGINT and SIGQUIT
# ignored; the batch is started with them at their defaults, as from a
# terminal.
with_default_signals() { exec perl -e '$SIG{INT} = $SIG{QUIT} = "DEFAULT"; exec @ARGV or die "$ARGV[0]: $!\n"' -- "$@"; }

# start_batch DIR ARGS...: the batch in the background, its pid in $pid;
# the stand-ins' FIFOs opened.
start_batch() {
  local dir=$1
  shift
  : >"$CALLS"
  rm -rf "$RUNNING" "$RUNNING.max" "$GATES"
  mkdir "$RUNNING" "$GATES"
  exec 3<>"$ARRIVED"
  # Ends when every stand-in that opened $ALIVE has closed it (the first
  # writer is the test itself, which lets go in stand_ins_ended).
  (exec timeout 120 cat "$ALIVE" >/dev/null) &
  alive_reader=$!
  exec 5>"$ALIVE"
  (cd "$dir" && PATH="$scratch/bin:$PATH" ${launcher:-with_default_signals} animj-frames-batch "$@" \
    >"$scratch/stdout" 2>"$scratch/stderr" 3>&- 5>&-) &
  pid=$!
}
# next_arrival: the pid of the next stand-in to start, in $arrival.
next_arrival() { read -r -t 120 arrival <&3 || fail "no stand-in started within two minutes: $(cat "$scratch/stderr")"; }
let_go() { echo go >"$GATES/$1"; }
# end_batch: waits for the batch; $status.
end_batch() { status=0; wait "$pid" 2>/dev/null || status=$?; }
# stand_ins_ended: every stand-in has ended (none goes on after the batch).
stand_ins_ended() {
  exec 5>&- 3>&-
  wait "$alive_reader" || fail "a stand-in film maker still runs after the batch ended"
}

mkdir -p "$scratch/count/movies"
for i in 1 2 3 4 5 6 7 8; do cp "$examples/bouncing.anim" "$scratch/count/movies/m$i"; done

# --- N conversions at once -----------------------------------------------------

# Each stand-in notes how many are at their gates when it starts; the test
# lets one go only once N are there (or all that are left).
# The processors of this test's affinity mask, as the batch counts them.
processors=$(nproc)
for jobs in 3 1 default; do
  rm -rf "$scratch/count/frames"
  if [ $jobs = default ]; then
    start_batch "$scratch/count" movies frames --film mkv
    want=$((processors < 8 ? processors : 8))
  else
    start_batch "$scratch/count" movies frames --film mkv -j $jobs
    want=$jobs
  fi
  waiting=() arrived=0 most=0
  while ((arrived < 8 || ${#waiting[@]} > 0)); do
    if ((arrived < 8 && ${#waiting[@]} < want)); then
      next_arrival
      waiting+=("$arrival")
      arrived=$((arrived + 1))
      ((${#waiting[@]} <= most)) || most=${#waiting[@]}
      continue
    fi
    let_go "${waiting[0]}"
    waiting=("${waiting[@]:1}")
  done
  end_batch
  stand_ins_ended
  [ "$status" = 0 ] || fail "-j $jobs: status $status: $(cat "$scratch/stderr")"
  [ "$most" = "$want" ] || fail "-j $jobs: at most $most conversions at once, not $want"
  [ "$(sort -n "$RUNNING.max" | tail -n 1)" = "$want" ] ||
    fail "-j $jobs: $(sort -n "$RUNNING.max" | tail -n 1) conversions at once, not $want"
  [ "$(wc -l <"$CALLS")" = 8 ] || fail "-j $jobs: $(wc -l <"$CALLS") films for 8 movies"
done
# The film maker was given the movie's own shape and rate, from the core
# (the examples' 10:11 at 60 ticks a second), and the base name.
grep -qxF -- "--aspect 10:11 --rate 60 -- frames/m3/m3 frames/m3/m3.mkv" "$CALLS" || fail "film maker's arguments: $(cat "$CALLS")"

# --- Stopped --------------------------------------------------------------------

# By SIGTERM once two movies are done: the results of those two, the
# conversions under way ended; run again, it goes on where it stopped.
rm -rf "$scratch/count/frames"
start_batch "$scratch/count" -j 2 movies frames --film mkv
next_arrival; first=$arrival
next_arrival; let_go "$first"; let_go "$arrival"
next_arrival; next_arrival
kill -TERM $pid
end_batch
stand_ins_ended
[ "$status" = 143 ] || fail "stopped: status $status: $(cat "$scratch/stderr")"
[ "$(($(wc -l <"$scratch/count/frames/results.tsv") - 1))" = 2 ] ||
  fail "stopped: results.tsv: $(cat "$scratch/count/frames/results.tsv")"
[ "$(cat "$scratch/stdout")" = "8 movies: 2 converted (0 done before), 0 failed, 6 not done: interrupted; results in frames/results.tsv" ] ||
  fail "stopped: $(cat "$scratch/stdout")"
[ "$(find "$scratch/count/frames" -name '*.mkv' | wc -l)" = 2 ] || fail "stopped: films made after the signal"
[ -z "$(leftovers "$scratch/count/frames")" ] || fail "stopped: left $(leftovers "$scratch/count/frames")"
# Run again: the two are skipped, the two stopped half-way are done again.
start_batch "$scratch/count" -j 4 movies frames --film mkv
for i in 1 2 3 4 5 6; do next_arrival; let_go "$arrival"; done
end_batch
stand_ins_ended
[ "$(cat "$scratch/stdout")" = "8 movies: 8 converted (2 done before), 0 failed; results in frames/results.tsv" ] ||
  fail "run again after a stop: $(cat "$scratch/stdout")"

# Each stop request, each way it comes: the status, and no stand-in left.
# To the batch's pid; SIGINT to its process group, as Ctrl-C at a terminal
# sends it; SIGTERM to a batch started with SIGINT ignored, as a shell
# starts one in the background (which, sent first, it ignores).
launch_in_group() { exec setsid perl -e '$SIG{INT} = $SIG{QUIT} = "DEFAULT"; exec @ARGV or die' -- "$@"; }
launch_ignoring_int() { exec perl -e '$SIG{INT} = "IGNORE"; exec @ARGV or die' -- "$@"; }
for entry in "HUP 129 pid" "INT 130 pid" "TERM 143 pid" "INT 130 group" "TERM 143 ignoring-INT"; do
  read -r signal want how <<<"$entry"
  rm -rf "$scratch/count/frames"
  launcher=
  case $how in
    group) launcher=launch_in_group ;;
    ignoring-INT) launcher=launch_ignoring_int ;;
  esac
  start_batch "$scratch/count" -j 2 movies frames --film gif
  launcher=
  next_arrival; next_arrival
  case $how in
    pid) kill -$signal $pid ;;
    group) kill -$signal -- -$pid ;;
    ignoring-INT) kill -INT $pid; kill -$signal $pid ;;
  esac
  end_batch
  stand_ins_ended
  [ "$status" = "$want" ] || fail "SIG$signal ($how): status $status, not $want: $(cat "$scratch/stderr")"
  grep -q "^8 movies: 0 converted (0 done before), 0 failed, 8 not done: interrupted; " "$scratch/stdout" ||
    fail "SIG$signal ($how): $(cat "$scratch/stdout")"
done

# Stopped after a movie failed: still the signal's status, and results.tsv
# holds results only; the film maker's result gives the reason.
rm -rf "$scratch/count/frames"
export FAIL_ON=m1
start_batch "$scratch/count" -j 3 movies frames --film mp4
unset FAIL_ON
next_arrival; next_arrival; next_arrival
kill -TERM $pid
end_batch
stand_ins_ended
[ "$status" = 143 ] || fail "stopped after a failure: status $status, not 143: $(cat "$scratch/stderr")"
[ "$(cat "$scratch/count/frames/results.tsv")" = "$(printf 'movie\tstatus\tframes\treason\tfilm\nmovies/m1\tfailed\t24\tanimj-frames-video: frames/m1/m1.mp4: damaged\t')" ] ||
  fail "stopped after a failure: results.tsv: $(cat "$scratch/count/frames/results.tsv")"
[ "$(cat "$scratch/stderr")" = "animj-frames-batch: movies/m1: animj-frames-video: frames/m1/m1.mp4: damaged" ] ||
  fail "stopped after a failure: standard error: $(cat "$scratch/stderr")"

# A conversion that is killed fails its movie alone: the batch goes on.
rm -rf "$scratch/count/frames"
export KILL_ON=m2
start_batch "$scratch/count" -j 3 movies frames --film gif
unset KILL_ON
for i in 1 2 3 4 5 6 7; do next_arrival; let_go "$arrival"; done
end_batch
stand_ins_ended
[ "$status" = 1 ] || fail "a conversion killed: status $status, not 1"
grep -qxF "$(printf 'movies/m2\tfailed\t\tits conversion ended by signal 9\t')" "$scratch/count/frames/results.tsv" ||
  fail "a conversion killed: results.tsv: $(cat "$scratch/count/frames/results.tsv")"
[ "$(grep -c converted "$scratch/count/frames/results.tsv")" = 7 ] || fail "a conversion killed: the others not all done"

# Killed (SIGKILL): the conversions it started end with it, and the next
# run clears what it left.
rm -rf "$scratch/count/frames"
start_batch "$scratch/count" -j 2 movies frames --film mkv
next_arrival; next_arrival
kill -KILL $pid
end_batch
stand_ins_ended
[ -n "$(leftovers "$scratch/count/frames")" ] || fail "killed: nothing left to clear (the test shows nothing)"
start_batch "$scratch/count" -j 2 movies frames --film mkv
for i in 1 2 3 4 5 6 7 8; do next_arrival; let_go "$arrival"; done
end_batch
stand_ins_ended
[ "$status" = 0 ] || fail "after a kill: status $status: $(cat "$scratch/stderr")"
[ -z "$(leftovers "$scratch/count/frames")" ] || fail "after a kill: left $(leftovers "$scratch/count/frames")"

# --- Films ------------------------------------------------------------------------

# --film MKV as .MKV; the shape of the movie's own BMHD (3:7, lowest
# terms), and the shape and rate given; a missing film maker, once.
mkdir -p "$scratch/films/movies"
cp "$examples/hamsweep.anim" "$scratch/films/movies/h.anim"
printf '\x06\x0e' | dd of="$scratch/films/movies/h.anim" bs=1 seek=46 conv=notrunc 2>/dev/null
for entry in "MKV|--aspect 3:7 --rate 60 -- out/h.anim/h out/h.anim/h.MKV" \
             ".gif --square --rate 50|--square --rate 50 -- out/h.anim/h out/h.anim/h.gif" \
             "apng --aspect 4:5|--aspect 4:5 --rate 60 -- out/h.anim/h out/h.anim/h.apng" \
             "mkv --rate=25|--aspect 3:7 --rate 25 -- out/h.anim/h out/h.anim/h.mkv"; do
  IFS='|' read -r args want <<<"$entry"
  rm -rf "$scratch/films/out"
  # shellcheck disable=SC2086 # the table's words
  start_batch "$scratch/films" movies out --film $args
  next_arrival; let_go "$arrival"
  end_batch
  stand_ins_ended
  [ "$status" = 0 ] || fail "--film $args: status $status: $(cat "$scratch/stderr")"
  [ "$(cat "$CALLS")" = "$want" ] || fail "--film $args: the film maker was given $(cat "$CALLS")"
  film=${want##* }
  [ -f "$scratch/films/$film" ] || fail "--film $args: no film $film"
  grep -qF "$(printf 'movies/h.anim\tconverted\t12\t\t%s' "$film")" "$scratch/films/out/results.tsv" ||
    fail "--film $args: results.tsv: $(cat "$scratch/films/out/results.tsv")"
done
# Run again with other film options: the film is made again.
start_batch "$scratch/films" movies out --film apng --aspect 1:1
next_arrival; let_go "$arrival"
end_batch
stand_ins_ended
grep -qxF -- "--aspect 1:1 --rate 60 -- out/h.anim/h out/h.anim/h.apng" "$CALLS" || fail "other film options: no new film"
rm -rf "$scratch/films/out"
mkdir -p "$scratch/films/count/movies"
cp "$scratch/count/movies/m1" "$scratch/count/movies/m2" "$scratch/films/count/movies/"
status=0
(cd "$scratch/films/count" && ANIMJ_FRAMES_VIDEO=$scratch/nowhere/animj-frames-video \
  "$batch" movies out --film mkv) >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
[ "$status" = 1 ] && [ "$(cat "$scratch/stderr")" = "animj-frames-batch: $scratch/nowhere/animj-frames-video: not found; it makes the films (name it in ANIMJ_FRAMES_VIDEO)" ] ||
  fail "a missing film maker: status $status: $(cat "$scratch/stderr")"
[ ! -e "$scratch/films/count/out" ] || fail "a missing film maker: made $(ls -A "$scratch/films/count/out")"

# --- Refusals -----------------------------------------------------------------

mkdir -p "$scratch/refuse/movies/inner" "$scratch/refuse/frames"
cp "$examples/bouncing.anim" "$scratch/refuse/movies/inner/m.anim"
ln -s movies/inner "$scratch/refuse/link-inside"
mkdir -p "$scratch/refuse/frames/sub"
cp "$examples/bouncing.anim" "$scratch/refuse/frames/sub/m.anim"
ln -s frames/sub "$scratch/refuse/link-into-frames"
# status | expected text on stderr | arguments (split on spaces)
refusals=(
  "1|nowhere: no such folder|nowhere out"
  "1|movies/inner/m.anim: is a file, not a folder; SOURCE is a folder of movies|movies/inner/m.anim out"
  "2|movies/inner: is inside movies; give a folder outside it|movies movies/inner"
  "2|movies/inner/new: is inside movies; give a folder outside it|movies movies/inner/new"
  "2|movies: is inside movies|movies movies"
  "2|movies/inner: is inside movies; give an output folder outside it|movies/inner movies"
  "2|link-inside: is inside movies; give a folder outside it|movies link-inside"
  "2|link-inside/out: is inside movies; give a folder outside it|movies link-inside/out"
  "2|link-into-frames: is inside frames; give an output folder outside it|link-into-frames frames"
  "2|0: the number of conversions at once must be a whole number from 1 to 999|-j 0 movies out"
  "2|1000: the number of conversions at once must be a whole number|-j 1000 movies out"
  "2|x: the number of conversions at once must be a whole number|movies out --jobs=x"
  "2|'': the number of conversions at once must be a whole number|movies out --jobs="
  "2|avi: unknown film (use mkv, mp4, gif, png or apng)|--film avi movies out"
  "2|--rate, --square, --aspect and --verify are for the films: give --film too|--rate 50 movies out"
  "2|1001: the ticks per second must be a whole number from 1 to 1000|--film mkv --rate 1001 movies out"
  "2|0: the ticks per second must be a whole number from 1 to 1000|--film mkv --rate 0 movies out"
  "2|--square and --aspect cannot be given together|--film gif --square --aspect 1:1 movies out"
  "2|0:1: the pixel shape is two whole numbers from 1 to 9999|--film gif --aspect 0:1 movies out"
  "2|3/2: the share is K/N|--shard 3/2 movies out"
  "2|0/2: the share is K/N|--shard=0/2 movies out"
  "2|Usage: animj-frames-batch [-j N] [--film EXT]|movies"
  "2|Usage: animj-frames-batch|movies out more"
  "2|animj-frames-batch: --bogus: unknown option (see animj-frames-batch --help)|--bogus movies out"
  "2|animj-frames-batch: --sqaure: unknown option (see animj-frames-batch --help)|movies out --film gif --sqaure"
  "2|Usage: animj-frames-batch|movies out -j"
)
listing() { (cd "$scratch/refuse" && find . | LC_ALL=C sort | tr '\n' ' '); }
unchanged=$(listing)
for entry in "${refusals[@]}"; do
  IFS='|' read -r want_status want_text args <<<"$entry"
  # shellcheck disable=SC2086 # the table's words
  run "$scratch/refuse" $args
  [ "$status" = "$want_status" ] || fail "$args: status $status, not $want_status ($(cat "$scratch/stderr"))"
  grep -qF -- "$want_text" "$scratch/stderr" || fail "$args: stderr is '$(cat "$scratch/stderr")', not '$want_text'"
  [ ! -s "$scratch/stdout" ] || fail "$args: wrote to stdout: $(cat "$scratch/stdout")"
  [ "$(listing)" = "$unchanged" ] || fail "$args: files made: $(listing)"
done
run "$scratch/refuse" -j '' movies out
[ "$status" = 2 ] && grep -qF "'': the number of conversions at once" "$scratch/stderr" || fail "-j '': status $status"
[ "$(listing)" = "$unchanged" ] || fail "-j '': files made: $(listing)"

# A movie, or a folder of movies, named results.tsv or as the scratch
# folder at the top of SOURCE: refused before anything is made.
for entry in "results.tsv|movie|results" "results.tsv/m.anim|folder of movies|results" \
             ".animj-frames-batch/m.anim|folder of movies|batch's scratch folder" \
             "results.3-of-3.tsv|movie|results|--shard 3/3" \
             ".animj-frames-batch.2-of-3/m.anim|folder of movies|batch's scratch folder|--shard 3/3"; do
  IFS='|' read -r name kind what extra <<<"$entry"
  rm -rf "$scratch/clash"
  mkdir -p "$scratch/clash/movies/$(dirname "$name")"
  cp "$examples/bouncing.anim" "$scratch/clash/movies/$name"
  # A share that holds the movie (the hash of each of these paths picks
  # share 3 of 3): another share's results or scratch folder is taken too.
  # shellcheck disable=SC2086
  run "$scratch/clash" movies frames $extra
  [ "$status" = 2 ] || fail "$name: status $status, not 2: $(cat "$scratch/stderr")"
  grep -qxF "animj-frames-batch: movies/${name%%/*}: a $kind of this name would take the place of the $what; rename it" "$scratch/stderr" ||
    fail "$name: stderr is '$(cat "$scratch/stderr")'"
  [ ! -e "$scratch/clash/frames" ] || fail "$name: made $(ls -A "$scratch/clash/frames")"
done
run "$scratch/refuse" -h
[ "$status" = 0 ] && grep -q '^Usage: animj-frames-batch \[-j N\] \[--film EXT\] \[--rate R\] \[--square | --aspect X:Y\]$' "$scratch/stdout" ||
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
# SOURCE as a symbolic link to a folder; a movie reached only by a link
# below it is not followed.
mkdir -p "$scratch/linked/real"
cp "$examples/hamsweep.anim" "$scratch/linked/real/h.anim"
ln -s "$examples/bouncing.anim" "$scratch/linked/real/link.anim"
ln -s real "$scratch/linked/movies"
run "$scratch/linked" movies frames
[ "$status" = 0 ] && [ "$(cat "$scratch/stdout")" = "1 movie: 1 converted (0 done before), 0 failed; results in frames/results.tsv" ] ||
  fail "SOURCE as a link: status $status: $(cat "$scratch/stdout") $(cat "$scratch/stderr")"
cmp -s "$scratch/linked/frames/h.anim/h_ansq.txt" "$scratch/direct/hamsweep/f_ansq.txt" || fail "SOURCE as a link: no listing"

# --- Shares ---------------------------------------------------------------------

# Three shares into one OUTPUT: each movie in the share the FNV-1a hash of
# its path under SOURCE picks, none in two; the shares' results put
# together as the manual page says equal one run's.
for k in 1 2 3; do
  run "$work" --shard $k/3 movies shares
  [ "$status" = 0 ] || [ "$status" = 1 ] || fail "--shard $k/3: status $status: $(cat "$scratch/stderr")"
  grep -q "results in shares/results.$k-of-3.tsv\$" "$scratch/stdout" || fail "--shard $k/3: $(cat "$scratch/stdout")"
done
(cd "$work/shares" && { head -n 1 results.1-of-3.tsv; tail -q -n +2 results.*-of-3.tsv | LC_ALL=C sort; }) >"$scratch/put-together.tsv"
run "$work" movies whole
cmp -s "$work/whole/results.tsv" "$scratch/put-together.tsv" ||
  fail "the shares' results put together: $(diff "$work/whole/results.tsv" "$scratch/put-together.tsv")"
if command -v python3 >/dev/null; then
  for k in 1 2 3; do
    tail -n +2 "$work/shares/results.$k-of-3.tsv" | cut -f 1 | while IFS= read -r movie; do
      share=$(python3 -c '
import sys
path = sys.argv[1].encode("latin-1").decode("unicode_escape").encode("latin-1")[len(b"movies/"):]
h = 0xcbf29ce484222325
for b in path:
    h = ((h ^ b) * 0x100000001b3) % 2**64
print(h % 3 + 1)' "$movie")
      [ "$share" = $k ] || fail "--shard: $movie in share $k, not $share"
    done
  done
fi

# --- No free inodes ---------------------------------------------------------------

# Each run ends, with status 1 and its reason, whatever is the first
# file it cannot make.
mkdir -p "$scratch/inodes/movies" "$scratch/inodes/out"
for i in 1 2 3; do cp "$examples/halfbrite.anim" "$scratch/inodes/movies/m$i.anim"; done
if mount -t tmpfs -o size=8m,nr_inodes=4 tmpfs "$scratch/inodes/out" 2>/dev/null; then
  mounts+=("$scratch/inodes/out")
  umount "$scratch/inodes/out"
  for inodes in 3 4 5 6 8 10; do
    mount -t tmpfs -o size=8m,nr_inodes=$inodes tmpfs "$scratch/inodes/out"
    status=0
    (cd "$scratch/inodes" && timeout 60 "$batch" -j 2 movies out) >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
    [ "$status" = 1 ] || fail "$inodes inodes: status $status, not 1: $(cat "$scratch/stderr")"
    [ -s "$scratch/stderr" ] || fail "$inodes inodes: no reason given"
    # With four, OUTPUT's lock, the scratch folder and its lock take the
    # last three.
    [ $inodes != 4 ] || grep -qF "movies/m1.anim: the result of its conversion could not be written in out/.animj-frames-batch" "$scratch/stderr" ||
      fail "$inodes inodes: $(cat "$scratch/stderr")"
    umount "$scratch/inodes/out"
  done
else
  echo "check_batch: no tmpfs could be mounted (not root?): the run out of inodes is not tried"
fi

# --- The manual pages' examples, as rendered ------------------------------------

# Each page's example (in its EXAMPLES) that runs the batch, as a reader
# sees it rendered, without the page's indentation, on a tree of two
# movies of one name; the films by the film maker given, or by a stand-in
# that makes them with ffmpeg from the frames.
if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
  echo "check_batch: the pages' examples are skipped: ffmpeg or ffprobe is not installed"
  echo "check_batch: every movie as its own"
  exit 0
fi
if [ -z "$film_maker" ]; then
  film_maker=$scratch/ffmpeg-stand-in
  cat >"$film_maker" <<'EOF'
#!/bin/sh
# --result FILE [--square | --aspect X:Y] --rate R -- BASE OUTPUT: the
# frames in order, one a tick; the status in FILE.
result=$2
while [ $# -gt 2 ]; do
  case $1 in --rate) rate=$2; shift ;; esac
  shift
done
status=0
ffmpeg -v error -nostdin -y -framerate "$rate" -i "$1.%04d.bmp" "$2" || status=$?
reason=
[ "$status" = 0 ] || reason="ffmpeg ended with status $status"
printf 'status %s\nreason %s\n' "$status" "$reason" >"$result.part" && mv "$result.part" "$result"
exit $status
EOF
  chmod +x "$film_maker"
fi
export ANIMJ_FRAMES_VIDEO=$film_maker
for page in "${pages[@]}"; do
  dir=$scratch/examples/$(basename "$page")
  groff -man -Tutf8 -P-cbou "$page" >"$scratch/page.txt"
  awk '/^[A-Z]/ { examples = $0 == "EXAMPLES" } examples && /^ +animj-frames-batch / { sub(/^ */, ""); print }' \
    "$scratch/page.txt" >"$scratch/example.sh"
  [ "$(wc -l <"$scratch/example.sh")" = 1 ] || fail "not one animj-frames-batch example in $page: $(cat "$scratch/example.sh")"
  LC_ALL=C grep -q '[^ -~]' "$scratch/example.sh" && fail "the rendered example is not plain ASCII: $(cat "$scratch/example.sh")"
  mkdir -p "$dir/movies/one" "$dir/movies/two"
  cp "$examples/hamsweep.anim" "$dir/movies/one/m.anim"
  cp "$examples/halfbrite.anim" "$dir/movies/two/m.anim"
  status=0
  (cd "$dir" && PATH="$scratch/bin:$PATH" sh "$scratch/example.sh") >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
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
