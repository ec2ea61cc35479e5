#!/usr/bin/env bash
# animj-frames-batch --film and its film maker: the film maker's result
# read rather than its words, the film checked, the rate given passed
# through, stop requests that leave no temporary film, a worker started
# by hand that writes nowhere but inside OUTPUT, and the film maker's line
# of progress on a terminal.
#   check_batch_film.sh <animj-frames-batch> <animj-frames-video> <examples dir> <make_bench_movie>
#
# The stops wait for an event: the film maker's temporary film appearing
# in the movie's folder, looked for between short waits on an idle FIFO;
# the time limit is there only so that a batch that hangs fails the test.
# Whatever the batch started holds a FIFO open while it runs, so the test
# sees when the last of them has ended.
set -euo pipefail
batch=$(realpath "$1")
film_maker=$(realpath "$2")
examples=$(realpath "$3")
make_bench_movie=$(realpath "$4")

scratch=$(mktemp -d)
mounts=()
cleanup() {
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "check_batch_film: $*"; exit 1; }

# run DIR ARGS...: the batch in DIR; $status, $scratch/stdout, $scratch/stderr.
run() {
  local dir=$1
  shift
  status=0
  (cd "$dir" && "$batch" "$@") >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
}

# A movie of 24 frames, 48 ticks at its own 60 a second.
work=$scratch/work
mkdir -p "$work/movies"
cp "$examples/bouncing.anim" "$work/movies/m.anim"
export ANIMJ_FRAMES_VIDEO=$film_maker

# --- The rate given, passed through ---------------------------------------------

# The film's length in seconds, as ffprobe reads it: 48 ticks at the rate.
if command -v ffprobe >/dev/null; then
  for entry in "|0.800000" "--rate 25|1.920000" "--rate=1000|0.048000"; do
    IFS='|' read -r args want <<<"$entry"
    rm -rf "$work/out"
    # shellcheck disable=SC2086 # the table's words
    run "$work" movies out --film mkv $args
    [ "$status" = 0 ] || fail "--film mkv $args: status $status: $(cat "$scratch/stderr")"
    length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/out/m.anim/m.mkv")
    [ "$length" = "$want" ] || fail "--film mkv $args: a film of $length seconds, not $want"
  done
else
  echo "check_batch_film: the films' rates are not read back: ffprobe is not installed"
fi

# --- Each film checked against its movie (--verify) -------------------------------

# The film maker's own films pass, and say so in results.tsv; run again,
# the movie is done. A film maker that makes its film at another rate
# gives films whose times are not the movie's: the movie fails with the
# check's reason, and is not taken as done on the next run.
verified="film verified: every frame's pixels and times are the movie's"
for kind in mkv gif; do
  rm -rf "$work/out"
  run "$work" movies out --film $kind --verify
  [ "$status" = 0 ] || fail "--film $kind --verify: status $status: $(cat "$scratch/stderr")"
  grep -qxF "movies/m.anim	converted	24	$verified	out/m.anim/m.$kind" "$work/out/results.tsv" ||
    fail "--film $kind --verify: $(cat "$work/out/results.tsv")"
  run "$work" movies out --film $kind --verify
  grep -qF "	skipped: converted before" "$work/out/results.tsv" || fail "--verify again: $(cat "$work/out/results.tsv")"
done
cat >"$scratch/slow-film-maker" <<EOF
#!/bin/sh
# The film at half the rate it is asked for; the check as it is.
[ "\$1" = --verify ] && exec "$film_maker" "\$@"
for a; do shift; [ "\$a" = 60 ] && a=30; set -- "\$@" "\$a"; done
exec "$film_maker" "\$@"
EOF
chmod +x "$scratch/slow-film-maker"
rm -rf "$work/out"
ANIMJ_FRAMES_VIDEO=$scratch/slow-film-maker run "$work" movies out --film mkv --verify
[ "$status" = 1 ] || fail "a film at another rate: status $status: $(cat "$scratch/stderr")"
grep -q "^animj-frames-batch: movies/m.anim: the film is not the movie's: animj-frames-video: out/m.anim/m.mkv: " \
  "$scratch/stderr" || fail "a film at another rate: $(cat "$scratch/stderr")"
[ ! -e "$work/out/m.anim/.animj-frames-batch" ] || fail "a film at another rate: the movie is recorded as done"

# --- The film maker's progress on a terminal ---------------------------------------

# On a terminal (script gives it one), the frames encoded of the total on
# one line rewritten in place, cleared with spaces before the line that
# says the film is made; elsewhere nothing on standard error.
if command -v script >/dev/null && command -v perl >/dev/null; then
  (cd "$work" && script -q -e -c "'$film_maker' movies/m.anim t.mkv" /dev/null) >"$scratch/terminal" ||
    fail "the film maker on a terminal: $(cat "$scratch/terminal")"
  line="t.mkv: 24 of 24 frames encoded"
  LINE=$line WIDTH=${#line} perl -0777 -ne 'exit !(/\A\rt\.mkv: 1 of 24 frames encoded\r/ &&
    /\r\Q$ENV{LINE}\E\r {$ENV{WIDTH}}\rt\.mkv: 24 frames, 48 ticks at 60 a second\r?\n\z/)' <"$scratch/terminal" ||
    fail "the film maker on a terminal: $(od -c "$scratch/terminal" | tail -n 8)"
else
  echo "check_batch_film: the film maker's progress is not tried: script or perl is not installed"
fi
(cd "$work" && "$film_maker" movies/m.anim t.mkv) >"$scratch/stdout" 2>"$scratch/stderr"
[ ! -s "$scratch/stderr" ] && [ "$(cat "$scratch/stdout")" = "t.mkv: 24 frames, 48 ticks at 60 a second" ] ||
  fail "the film maker without a terminal: $(cat "$scratch/stderr")"
rm -f "$work/t.mkv"

# --- What the film maker says it did ---------------------------------------------

# Stand-ins for the film maker, each called as the batch calls it
# (--result FILE ... -- BASE OUTPUT), and the reason its movie then fails
# with. name | the stand-in's body | the reason in results.tsv
film="out/m.anim/m.mkv"
outcomes=(
  "nothing|exit 0|animj-frames-video ended with status 0 and gave no result"
  "no result, status 1|echo 'words on standard error' >&2; exit 1|animj-frames-video ended with status 1 and gave no result"
  "made, said it|say 0 ''|animj-frames-video said the film was made, but $film is not there"
  "empty|: >\"\$out\"; say 0 ''|animj-frames-video said the film was made, but $film is empty"
  "a cause|say 1 \"\$out: cannot write the film: no space left on device\"; exit 1|animj-frames-video: $film: cannot write the film: no space left on device"
  "a line end in the cause|say 1 'two\\nlines'; exit 1|animj-frames-video: two\\nlines"
  "killed|kill -KILL \$\$|animj-frames-video ended by signal 9"
  "a result that is none|printf 'status zero\\n' >\"\$result\"; exit 0|animj-frames-video ended with status 0 and gave no result"
)
for entry in "${outcomes[@]}"; do
  IFS='|' read -r name body reason <<<"$entry"
  cat >"$scratch/stand-in" <<EOF
#!/bin/sh
result=\$2
for out; do :; done
say() { printf 'status %s\\nreason %s\\n' "\$1" "\$2" >"\$result"; }
$body
EOF
  chmod +x "$scratch/stand-in"
  rm -rf "$work/out"
  ANIMJ_FRAMES_VIDEO=$scratch/stand-in run "$work" movies out --film mkv
  [ "$status" = 1 ] || fail "$name: status $status, not 1: $(cat "$scratch/stderr")"
  want=$(printf 'movie\tstatus\tframes\treason\tfilm\nmovies/m.anim\tfailed\t24\t%s\t' "$reason")
  [ "$(cat "$work/out/results.tsv")" = "$want" ] || fail "$name: results.tsv: $(cat "$work/out/results.tsv")"
  # Standard error has the reason as it is, a line end as a line end.
  [ "$(cat "$scratch/stderr")" = "animj-frames-batch: movies/m.anim: $(printf '%b' "$reason")" ] ||
    fail "$name: standard error: $(cat "$scratch/stderr")"
done

# The real film maker's own causes: a folder where the film goes, and a
# disk that holds the frames but not the film.
rm -rf "$work/out"
mkdir -p "$work/out/m.anim/m.mkv"
run "$work" movies out --film mkv
grep -qxF "$(printf 'movies/m.anim\tfailed\t24\tanimj-frames-video: %s: is a directory\t' "$film")" "$work/out/results.tsv" ||
  fail "a folder at the film's name: status $status: $(cat "$work/out/results.tsv")"
rm -rf "$work/out"
mkdir -p "$scratch/direct" "$work/out/m.anim"
run "$work" movies "$scratch/direct"
# The pages the frames and the listing take, and two more.
pages=$(find "$scratch/direct/m.anim" -type f ! -name '.*' -printf '%s\n' | awk '{ n += int(($1 + 4095) / 4096) } END { print n + 2 }')
if mount -t tmpfs -o size=$((pages * 4096)) tmpfs "$work/out/m.anim" 2>/dev/null; then
  mounts+=("$work/out/m.anim")
  run "$work" movies out --film mkv
  [ "$status" = 1 ] || fail "a full disk: status $status: $(cat "$scratch/stderr")"
  grep -qF "$(printf 'movies/m.anim\tfailed\t24\tanimj-frames-video: %s: ' "$film")" "$work/out/results.tsv" &&
    grep -qF "no space left on device" "$work/out/results.tsv" ||
    fail "a full disk: results.tsv: $(cat "$work/out/results.tsv")"
  [ -z "$(find "$work/out/m.anim" -name '*.tmp')" ] || fail "a full disk: left $(ls -A "$work/out/m.anim")"
  umount "$work/out/m.anim"
  mounts=()
else
  echo "check_batch_film: a full disk is not tried: a small tmpfs cannot be mounted here"
fi

# --- Stopped while the film is made -----------------------------------------------

# SIGTERM, SIGINT or SIGHUP, to the batch or to its worker, once the film
# maker's temporary film is there, over many rounds. To the batch: it
# ends with the signal's status once its worker and the film maker have
# ended, the movie not done. To the worker: the worker ends once the film
# maker has, and the batch fails the movie and goes on. Either way no
# temporary file is left, and nothing the batch started outlives it. A
# round in which the film was done before the test saw it is run again.
mkdir -p "$scratch/stop/movies"
"$make_bench_movie" coherent-320x200 100 "$scratch/stop/movies/m.anim" >/dev/null
mkfifo "$scratch/idle" "$scratch/alive"
exec 6<>"$scratch/idle"
# The batch with SIGINT at its default, as from a terminal (a shell starts
# a command in the background with it ignored).
with_default_signals() { exec perl -e '$SIG{INT} = $SIG{QUIT} = "DEFAULT"; exec @ARGV or die "$ARGV[0]: $!\n"' -- "$@"; }
running() { [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
# whom | signal | its number
stops=("batch|TERM|15" "batch|INT|2" "batch|HUP|1" "worker|TERM|15" "worker|INT|2" "worker|HUP|1")
rounds=0 tries=0
while ((rounds < 24)); do
  ((tries < 72)) || fail "the film maker was caught at work in $rounds of $tries runs only"
  tries=$((tries + 1))
  IFS='|' read -r whom signal number <<<"${stops[rounds % ${#stops[@]}]}"
  round="round $tries, SIG$signal to the $whom"
  rm -rf "$scratch/stop/out"
  ext=$([ $((tries % 2)) = 0 ] && echo mp4 || echo apng)
  (exec timeout 120 cat "$scratch/alive" >/dev/null) &
  alive_reader=$!
  exec 5>"$scratch/alive"
  (cd "$scratch/stop" && with_default_signals "$batch" -j 1 movies out --film $ext) \
    >"$scratch/stdout" 2>"$scratch/stderr" 6>&- &
  pid=$!
  exec 5>&-
  caught=no
  deadline=$((SECONDS + 120))
  while running $pid; do
    if compgen -G "$scratch/stop/out/m.anim/.m.$ext.*.tmp" >/dev/null; then
      caught=yes
      break
    fi
    ((SECONDS < deadline)) || fail "$round: no film within two minutes"
    read -r -t 0.005 -u 6 _ || true
  done
  if [ $caught = yes ]; then
    target=$pid
    [ "$whom" = batch ] || target=$(pgrep -P $pid) || fail "$round: no worker"
    kill -"$signal" $target
  fi
  status=0
  wait $pid || status=$?
  wait $alive_reader || fail "$round: something the batch started still runs after it ended"
  left=$(find "$scratch/stop/out" -name '*.tmp')
  [ -z "$left" ] || fail "$round: left $left"
  [ ! -e "$scratch/stop/out/.animj-frames-batch" ] || fail "$round: the scratch folder is left"
  [ $caught = yes ] || continue
  if [ "$whom" = batch ]; then
    [ "$status" = $((128 + number)) ] && [ ! -s "$scratch/stderr" ] ||
      fail "$round: status $status: $(cat "$scratch/stderr")"
    ! grep -q failed "$scratch/stop/out/results.tsv" || fail "$round: $(cat "$scratch/stop/out/results.tsv")"
  else
    reason="its conversion ended with status $((128 + number))"
    [ "$status" = 1 ] && [ "$(cat "$scratch/stderr")" = "animj-frames-batch: movies/m.anim: $reason" ] ||
      fail "$round: status $status: $(cat "$scratch/stderr")"
    grep -qxF "$(printf 'movies/m.anim\tfailed\t\t%s\t' "$reason")" "$scratch/stop/out/results.tsv" ||
      fail "$round: $(cat "$scratch/stop/out/results.tsv")"
  fi
  rounds=$((rounds + 1))
done
exec 6>&-

# --- A worker started by hand -----------------------------------------------------

# The worker's arguments as the batch gives them: its starter, OUTPUT, the
# movie, its folder, the stem, the result file, the film, the film maker,
# the shape, the rate, the salvage, the movie's path under SOURCE and the
# film's check. A folder outside OUTPUT, a stem
# that names a folder or a result file outside the scratch folder is
# refused with status 2, and nothing is written.
hand=$scratch/hand
mkdir -p "$hand/movies" "$hand/out/.animj-frames-batch"
cp "$examples/bouncing.anim" "$hand/movies/m.anim"
good=(out movies/m.anim out/m.anim m out/.animj-frames-batch/0.result "" "" own 0 "" m.anim "")
# name | the argument's place in `good` | its value | the message
refusals=(
  "a stem that climbs|3|../../escaped|--worker: ../../escaped: the frames' base name is not a name without folders"
  "a result that is the movie|4|movies/m.anim|--worker: movies/m.anim: not a result file in the scratch folder of out"
  "a result outside the scratch folder|4|out/0.result|--worker: out/0.result: not a result file in the scratch folder of out"
  "a result below the scratch folder|4|out/.animj-frames-batch/x/0.result|--worker: out/.animj-frames-batch/x/0.result: not a result file in the scratch folder of out"
  "a result that is the lock|4|out/.animj-frames-batch/lock|--worker: out/.animj-frames-batch/lock: not a result file in the scratch folder of out"
  "a folder that climbs out|2|out/../escaped|--worker: out/../escaped: not a folder inside out"
  "a folder elsewhere|2|movies/m.anim.d|--worker: movies/m.anim.d: not a folder inside out"
  "OUTPUT itself|2|out|--worker: out: not a folder inside out"
  "a rate it never gives|8|55.5|--worker: arguments that only the batch gives its conversions are expected"
)
listing() { (cd "$hand" && find . -printf '%p %s\n' | LC_ALL=C sort | tr '\n' ' '); }
unchanged=$(listing)
for entry in "${refusals[@]}"; do
  IFS='|' read -r name at value message <<<"$entry"
  arguments=("${good[@]}")
  arguments[at]=$value
  status=0
  (cd "$hand" && "$batch" --worker $$ "${arguments[@]}") >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
  [ "$status" = 2 ] || fail "--worker, $name: status $status, not 2: $(cat "$scratch/stderr")"
  [ "$(cat "$scratch/stderr")" = "animj-frames-batch: $message" ] || fail "--worker, $name: $(cat "$scratch/stderr")"
  [ "$(listing)" = "$unchanged" ] || fail "--worker, $name: files made or changed: $(listing)"
done
cmp -s "$hand/movies/m.anim" "$examples/bouncing.anim" || fail "--worker: the movie was changed"
# The same arguments as the batch gives them are taken: the frames and
# the result in their places.
status=0
(cd "$hand" && exec bash -c 'exec "$0" --worker $PPID "$@"' "$batch" "${good[@]}") 2>"$scratch/stderr" || status=$?
[ "$status" = 0 ] || fail "--worker with the batch's arguments: status $status: $(cat "$scratch/stderr")"
[ -f "$hand/out/m.anim/m.0024.bmp" ] && [ -f "$hand/out/.animj-frames-batch/0.result" ] ||
  fail "--worker with the batch's arguments: $(cd "$hand" && find out)"

echo "check_batch_film: the film maker's results, its stops and the worker's bounds hold"
