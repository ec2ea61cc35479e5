#!/usr/bin/env bash
# animj-frames-batch within what the system gives it: a socket and a FIFO
# under SOURCE counted as files that are not movies; every movie converted
# when a limit of the user's processes lets only two workers run at once,
# and each movie failed with the system's reason when it lets none start;
# the default number of conversions at once held to the processors of the
# affinity mask (taskset); and, on a terminal (script), the line of
# progress, which leaves the messages and the summary as they are without
# a terminal.
#   check_batch_limits.sh <animj-frames-batch> <examples dir>
#
# What waits for the batch's children waits for an event: a line on a FIFO
# that the stand-in film maker writes when it starts. The read has a time
# limit only so that a batch that hangs fails the test.
set -euo pipefail
batch=$(realpath "$1")
examples=$(realpath "$2")

scratch=$(mktemp -d)
# Readable by the user of its own that the limit of processes is tried as.
chmod 755 "$scratch"
started=()
cleanup() {
  for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
  for gate in "$scratch"/gates/*; do [ -p "$gate" ] && timeout 1 sh -c 'echo go >"$1"' sh "$gate" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "check_batch_limits: $*"; exit 1; }
skipped=()

# movies DIR N: N copies of an example in DIR/movies, m01 to mN.
movies() {
  local k
  mkdir -p "$1/movies"
  for ((k = 1; k <= $2; ++k)); do cp "$examples/bouncing.anim" "$1/movies/m$(printf %02d "$k").anim"; done
}

# run DIR COMMAND...: in DIR; $status, $scratch/stdout, $scratch/stderr.
run() {
  local dir=$1
  shift
  status=0
  (cd "$dir" && "$@") >"$scratch/stdout" 2>"$scratch/stderr" </dev/null || status=$?
}

# --- A socket and a FIFO -------------------------------------------------------

movies "$scratch/kinds" 1
mkfifo "$scratch/kinds/movies/fifo"
perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0], Listen => 1) or die "$!\n"' \
  "$scratch/kinds/movies/socket"
[ -S "$scratch/kinds/movies/socket" ] || fail "no socket was made"
run "$scratch/kinds" "$batch" movies frames
[ "$status" = 0 ] || fail "a socket and a FIFO: status $status: $(cat "$scratch/stderr")"
[ "$(cat "$scratch/stdout")" = "1 movie: 1 converted (0 done before), 0 failed; 2 files that are not movies; results in frames/results.tsv" ] ||
  fail "a socket and a FIFO: $(cat "$scratch/stdout")"
[ ! -s "$scratch/stderr" ] || fail "a socket and a FIFO: standard error: $(cat "$scratch/stderr")"

# --- A limit of the user's processes --------------------------------------------

# The limit (RLIMIT_NPROC) counts the processes of a user, the batch's own
# among them, and does not hold root. As root the batch runs as a user of
# its own, one with no processes; as anyone else, in a user namespace of
# its own, where only its processes are counted.
limited=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  for ((uid = 40000 + RANDOM % 1000; ; ++uid)); do pgrep -U "$uid" >/dev/null || break; done
  limited=(setpriv --reuid="$uid" --regid="$uid" --clear-groups --inh-caps=-all --)
elif [ "$(id -u)" != 0 ] && unshare --user --map-current-user true 2>/dev/null; then
  uid=$(id -u)
  limited=(unshare --user --map-current-user --)
fi
if [ ${#limited[@]} = 0 ] || ! command -v prlimit >/dev/null || ! "${limited[@]}" prlimit --nproc=3 -- true 2>/dev/null; then
  skipped+=("a limit of processes (neither setpriv as root nor a user namespace, or no prlimit)")
else
  movies "$scratch/limits" 12
  chown -R "$uid" "$scratch/limits"
  # A sanitizer build's leak check ends each process with a tracer of its
  # own, which the limit counts too: it is left out here.
  limited+=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
  # The batch and two workers: the third start is refused while the
  # two run (or wait to be reaped), and tried again as each ends.
  run "$scratch/limits" "${limited[@]}" prlimit --nproc=3 -- "$batch" -j 8 movies frames
  [ "$status" = 0 ] || fail "three processes: status $status: $(cat "$scratch/stderr")"
  [ "$(cat "$scratch/stdout")" = "12 movies: 12 converted (0 done before), 0 failed; results in frames/results.tsv" ] ||
    fail "three processes: $(cat "$scratch/stdout")"
  [ ! -s "$scratch/stderr" ] || fail "three processes: standard error: $(cat "$scratch/stderr")"
  [ "$(grep -c $'\tconverted\t24\t' "$scratch/limits/frames/results.tsv")" = 12 ] ||
    fail "three processes: results.tsv: $(cat "$scratch/limits/frames/results.tsv")"
  # The batch alone: no worker can start, none runs to wait for, and
  # each movie fails with the system's reason.
  rm -rf "$scratch/limits/frames"
  run "$scratch/limits" "${limited[@]}" prlimit --nproc=1 -- "$batch" -j 8 movies frames
  [ "$status" = 1 ] || fail "one process: status $status, not 1: $(cat "$scratch/stderr")"
  [ "$(cat "$scratch/stdout")" = "12 movies: 0 converted (0 done before), 12 failed; results in frames/results.tsv" ] ||
    fail "one process: $(cat "$scratch/stdout")"
  for ((k = 1; k <= 12; ++k)); do
    printf 'animj-frames-batch: movies/m%02d.anim: %s: its conversion cannot be started: resource temporarily unavailable\n' "$k" "$batch"
  done >"$scratch/want"
  cmp -s "$scratch/stderr" "$scratch/want" || fail "one process: standard error: $(diff "$scratch/want" "$scratch/stderr")"
fi

# --- The processors of the affinity mask ---------------------------------------

# The default number of conversions at once under taskset: each stand-in
# film maker says on a FIFO that it has started and waits at its gate; at
# each start the test counts the batch's workers (which it starts at once,
# up to the number, long before the first of them comes to its film).
# The stand-in writes the film, its last argument, when it is let go.
mkdir -p "$scratch/gates"
cat >"$scratch/stand-in" <<'EOF'
#!/bin/bash
gate=$GATES/$$
mkfifo "$gate"
echo $$ >"$ARRIVED"
read -r _ <"$gate"
rm -f "$gate"
printf 'film\n' >"${!#}"
EOF
chmod +x "$scratch/stand-in"
export ANIMJ_FRAMES_VIDEO=$scratch/stand-in GATES=$scratch/gates ARRIVED=$scratch/arrived
mkfifo "$ARRIVED"
movies "$scratch/mask" 4

# The processors this test may run on, from its own mask.
allowed=()
IFS=, read -ra ranges <<<"$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)"
for range in "${ranges[@]}"; do
  for ((c = ${range%-*}; c <= ${range#*-}; ++c)); do allowed+=("$c"); done
done
# Whether a cgroup's cpu.max above this test allows fewer than two.
quota_below_two() {
  local at file quota period
  at=$(sed -n 's/^0:://p' /proc/self/cgroup)
  while [ -n "$at" ]; do
    file=/sys/fs/cgroup${at%/}/cpu.max
    if [ -r "$file" ] && read -r quota period <"$file" && [ "$quota" != max ] && ((quota <= period)); then return 0; fi
    [ "$at" = / ] && break
    at=${at%/*}
    at=${at:-/}
  done
  return 1
}
masks=("${allowed[0]}|1")
if ! command -v taskset >/dev/null || ! command -v pgrep >/dev/null; then
  masks=()
  skipped+=("the affinity mask (no taskset or pgrep)")
elif [ ${#allowed[@]} -ge 2 ] && ! quota_below_two; then
  masks+=("${allowed[0]},${allowed[1]}|2")
else
  skipped+=("two processors of the affinity mask (this test has one, or a cgroup quota of one)")
fi
for entry in "${masks[@]}"; do
  IFS='|' read -r cpus want <<<"$entry"
  rm -rf "$scratch/mask/frames"
  exec 3<>"$ARRIVED"
  (cd "$scratch/mask" && exec taskset -c "$cpus" "$batch" movies frames --film mkv) \
    >"$scratch/stdout" 2>"$scratch/stderr" 3>&- &
  pid=$!
  started+=("$pid")
  for ((k = 1; k <= 4; ++k)); do
    read -r -t 120 arrival <&3 || fail "taskset -c $cpus: no film maker started within two minutes: $(cat "$scratch/stderr")"
    workers=$(pgrep -c -P "$pid" || true)
    if [ "$k" = 1 ]; then
      [ "$workers" = "$want" ] || fail "taskset -c $cpus: $workers conversions at once, not $want"
    else
      ((workers <= want)) || fail "taskset -c $cpus: $workers conversions at once, more than $want"
    fi
    echo go >"$GATES/$arrival"
  done
  status=0
  wait "$pid" || status=$?
  exec 3>&-
  [ "$(($(wc -l <"$scratch/mask/frames/results.tsv") - 1))" = 4 ] ||
    fail "taskset -c $cpus: status $status, results.tsv: $(cat "$scratch/mask/frames/results.tsv")"
done
unset ANIMJ_FRAMES_VIDEO

# --- Progress on a terminal ----------------------------------------------------

# The same tree (three movies and a broken one) converted without a
# terminal and on one that script gives the batch for standard output and
# error: the terminal shows each count of movies done in turn on one line,
# and in the end, as a terminal shows what it was sent, the lines written
# without a terminal, standard error's before standard output's.
if ! command -v script >/dev/null; then
  skipped+=("progress on a terminal (no script)")
else
  for dir in plain terminal; do
    movies "$scratch/$dir" 3
    printf 'FORM\0\0\0\x10ANIMjunkjunk' >"$scratch/$dir/movies/broken.anim"
  done
  run "$scratch/plain" "$batch" -j 2 movies frames
  [ "$status" = 1 ] || fail "without a terminal: status $status: $(cat "$scratch/stderr")"
  [ "$(grep -c . "$scratch/stderr")" = 1 ] || fail "without a terminal: standard error: $(cat "$scratch/stderr")"
  grep -q $'\r' "$scratch/stderr" && fail "without a terminal: a carriage return on standard error"
  cat "$scratch/stderr" "$scratch/stdout" >"$scratch/want"
  status=0
  script -q -e -c "cd $(printf %q "$scratch/terminal") && exec $(printf %q "$batch") -j 2 movies frames" /dev/null \
    </dev/null >"$scratch/terminal.out" || status=$?
  [ "$status" = 1 ] || fail "on a terminal: status $status: $(cat -A "$scratch/terminal.out")"
  # What the terminal was sent: each carriage return starts its line over.
  perl -e '
    local $/; my $text = <STDIN>; my @screen; my $line = ""; my $col = 0;
    for my $c (split //, $text) {
      if ($c eq "\n") { push @screen, $line; $line = ""; $col = 0; }
      elsif ($c eq "\r") { $col = 0; }
      else { substr($line, $col, 1) = $c if $col < length $line; $line .= $c if $col >= length $line; ++$col; }
    }
    push @screen, $line;
    s/ +$// for @screen;
    pop @screen while @screen && $screen[-1] eq "";
    print "$_\n" for @screen;' <"$scratch/terminal.out" >"$scratch/screen"
  cmp -s "$scratch/screen" "$scratch/want" ||
    fail "on a terminal: the screen differs from the lines without one: $(diff "$scratch/want" "$scratch/screen"; cat -A "$scratch/terminal.out")"
  [ "$(tr '\r' '\n' <"$scratch/terminal.out" | sed -n 's/^\([0-9]*\) of 4 movies done$/\1/p' | tr '\n' ' ')" = "0 1 2 3 4 " ] ||
    fail "on a terminal: the counts shown: $(cat -A "$scratch/terminal.out")"
fi

for what in "${skipped[@]}"; do echo "check_batch_limits: skipped: $what"; done
echo "check_batch_limits: the batch within the system's limits"
