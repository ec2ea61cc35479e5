#!/usr/bin/env bash
# animj-frames-batch and the places it writes in OUTPUT: a link or a file
# at the name of its scratch folder or its lock is refused and what it
# points to left as it was; names of any run's results, scratch folder or
# lock refused as movies in every run; runs into one OUTPUT kept apart
# unless they are shares of one split; and two movies whose folders a
# disk that ignores case or the Unicode forms takes for one kept in
# folders of their own, on an ordinary disk and, where one can be
# mounted, on exFAT, which ignores case.
#   check_batch_places.sh <animj-frames-batch> <animj-frames> <examples dir>
#
# A run held in the middle is held by a stand-in film maker that says on
# a FIFO that it started and waits at a FIFO of its own: the test waits
# for events, never for a time.
set -euo pipefail
batch=$(realpath "$1")
program=$(realpath "$2")
examples=$(realpath "$3")

scratch=$(mktemp -d)
mounts=()
loops=()
cleanup() {
  local status=$?
  # A stand-in still at its gate is let go.
  if [ -p "$scratch/gate" ]; then timeout 1 sh -c 'echo go >"$1"' sh "$scratch/gate" 2>/dev/null || true; fi
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
  for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null || true; done
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "check_batch_places: $*"; exit 1; }

# run DIR ARGS...: the batch in DIR; $status, $scratch/stdout, $scratch/stderr.
run() {
  local dir=$1
  shift
  status=0
  (cd "$dir" && timeout 120 "$batch" "$@") >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
}
expect_error() {
  [ "$(cat "$scratch/stderr")" = "$1" ] || fail "$2: standard error: $(cat "$scratch/stderr"), not: $1"
}

for example in bouncing halfbrite; do
  mkdir -p "$scratch/direct/$example"
  printf 'y\n' | "$program" "$examples/$example.anim" "$scratch/direct/$example/f" >/dev/null
done
# same_frames FOLDER STEM EXAMPLE: the folder holds the example's frames
# and listing under the stem, and nothing else but its record.
same_frames() {
  local folder=$1 stem=$2 direct=$scratch/direct/$3 count k frame
  count=$(wc -l <"$direct/f_ansq.txt")
  [ "$(find "$folder" -type f ! -name .animj-frames-batch -printf x | wc -c)" -eq $((count + 1)) ] ||
    fail "$folder: expected $count frames and a listing, found: $(ls -A "$folder")"
  for ((k = 1; k <= count; ++k)); do
    frame=$(printf '%04d' "$k")
    cmp -s "$folder/$stem.$frame.bmp" "$direct/f.$frame.bmp" || fail "$folder: frame $k is not $3's"
  done
  cmp -s "$folder/${stem}_ansq.txt" "$direct/f_ansq.txt" || fail "$folder: the listing is not $3's"
}

mkdir -p "$scratch/tree/movies"
cp "$examples/bouncing.anim" "$scratch/tree/movies/m1.anim"
cp "$examples/halfbrite.anim" "$scratch/tree/movies/m2.anim"
tree=$scratch/tree

# --- A link or a file at one of the batch's own names ------------------------------

# Each case: the name in OUTPUT, what stands there, the batch's options.
# Whatever stands there is left as it was, and so is what a link points
# to; nothing is converted.
mkdir -p "$scratch/elsewhere"
while IFS='|' read -r name what options; do
  rm -rf "$tree/out" "$scratch/elsewhere"
  mkdir -p "$tree/out" "$scratch/elsewhere"
  printf 'keep me\n' >"$scratch/elsewhere/precious"
  case $what in
    link) ln -s "$scratch/elsewhere" "$tree/out/$name" ;;
    "file link") ln -s "$scratch/elsewhere/precious" "$tree/out/$name" ;;
    file) printf 'mine\n' >"$tree/out/$name" ;;
  esac
  # shellcheck disable=SC2086
  run "$tree" $options movies out
  [ "$status" = 1 ] || fail "$what at $name: status $status, not 1: $(cat "$scratch/stderr")"
  case $what in
    link | "file link") expect_error "animj-frames-batch: out/$name: is a link; the batch follows no link in out: remove it" "$what at $name" ;;
    file) expect_error "animj-frames-batch: out/$name: is not a folder; the batch keeps its scratch folder there: remove it" "$what at $name" ;;
  esac
  [ "$(cat "$scratch/elsewhere/precious")" = "keep me" ] || fail "$what at $name: its target was touched"
  [ "$(ls -A "$scratch/elsewhere")" = precious ] || fail "$what at $name: its target holds: $(ls -A "$scratch/elsewhere")"
  if [ "$what" = file ]; then
    [ "$(cat "$tree/out/$name")" = mine ] || fail "file at $name: it was changed"
  else
    [ -L "$tree/out/$name" ] || fail "$what at $name: the link is gone"
  fi
  [ ! -e "$tree/out/m1.anim" ] || fail "$what at $name: a movie was converted"
  [ ! -e "$tree/out/.animj-frames-batch.lock" ] || [ "$name" = .animj-frames-batch.lock ] ||
    fail "$what at $name: the lock was left behind"
done <<'EOF'
.animj-frames-batch|link|
.animj-frames-batch.1-of-2|link|--shard 1/2
.animj-frames-batch.lock|file link|
.animj-frames-batch|file|
.animj-frames-batch.2-of-3|file|--shard 2/3
EOF

# A link in the scratch folder that a killed run left is removed as a
# link, and what it points to kept.
rm -rf "$tree/out" "$scratch/elsewhere"
mkdir -p "$tree/out/.animj-frames-batch/deeper" "$scratch/elsewhere"
printf 'keep me\n' >"$scratch/elsewhere/precious"
ln -s "$scratch/elsewhere" "$tree/out/.animj-frames-batch/3.result"
ln -s "$scratch/elsewhere" "$tree/out/.animj-frames-batch/deeper/link"
run "$tree" movies out
[ "$status" = 0 ] || fail "a link in the scratch folder: status $status: $(cat "$scratch/stderr")"
[ "$(ls -A "$scratch/elsewhere")" = precious ] || fail "a link in the scratch folder: its target was emptied"
[ "$(ls -A "$tree/out")" = "$(printf 'm1.anim\nm2.anim\nresults.tsv')" ] ||
  fail "a link in the scratch folder: OUTPUT holds: $(ls -A "$tree/out")"

# A link in OUTPUT where a movie's folder, or a folder above it, goes: the
# movie fails, nothing is written through the link, and the other movies
# are converted.
rm -rf "$tree/out" "$scratch/elsewhere" "$tree/movies/sub"
mkdir -p "$tree/out" "$scratch/elsewhere" "$tree/movies/sub"
cp "$examples/halfbrite.anim" "$tree/movies/sub/m3.anim"
ln -s "$scratch/elsewhere" "$tree/out/sub"
ln -s "$scratch/elsewhere" "$tree/out/m2.anim"
# One at a time, so that the failures are told in the movies' order.
run "$tree" -j 1 movies out
[ "$status" = 1 ] || fail "links in OUTPUT: status $status, not 1: $(cat "$scratch/stderr")"
expect_error "animj-frames-batch: movies/m2.anim: out/m2.anim: is a link; the batch writes nothing through a link in out
animj-frames-batch: movies/sub/m3.anim: out/sub: is a link; the batch writes nothing through a link in out" "links in OUTPUT"
[ -z "$(ls -A "$scratch/elsewhere")" ] || fail "links in OUTPUT: written through: $(ls -A "$scratch/elsewhere")"
same_frames "$tree/out/m1.anim" m1 bouncing
rm -rf "$tree/movies/sub"

# --- Names of the batch's own, refused as movies in every run ----------------------

# Each case: a movie's name at the top of SOURCE, what it would take the
# place of, and the options of the run that refuses it (none: a run of
# every movie).
while IFS='|' read -r name what options; do
  rm -rf "$scratch/names"
  mkdir -p "$scratch/names/movies"
  cp "$examples/bouncing.anim" "$scratch/names/movies/$name"
  # shellcheck disable=SC2086
  run "$scratch/names" $options movies out
  [ "$status" = 2 ] || fail "a movie named $name ($options): status $status, not 2: $(cat "$scratch/stderr")"
  expect_error "animj-frames-batch: movies/$name: a movie of this name would take the place of the $what; rename it" "$name"
  [ ! -e "$scratch/names/out" ] || fail "a movie named $name ($options): OUTPUT was made"
done <<'EOF'
.animj-frames-batch.1-of-3|batch's scratch folder|
.animj-frames-batch.1-of-3|batch's scratch folder|--shard 2/2
results.12-of-9999.tsv|results|
RESULTS.TSV|results|--shard 1/3
.Animj-Frames-Batch|batch's scratch folder|
.animj-frames-batch.lock|batch's lock|--shard 1/2
EOF

# The movie of that name converted before the check was made, and a run
# of a share after it: the share refuses, and the movie's frames stay.
rm -rf "$scratch/names"
mkdir -p "$scratch/names/movies" "$scratch/names/out/.animj-frames-batch.1-of-3"
cp "$examples/bouncing.anim" "$scratch/names/movies/.animj-frames-batch.1-of-3"
printf 'frames\n' >"$scratch/names/out/.animj-frames-batch.1-of-3/frame"
run "$scratch/names" --shard 1/3 movies out
[ "$status" = 2 ] || fail "a share after a movie of its scratch folder's name: status $status"
[ "$(cat "$scratch/names/out/.animj-frames-batch.1-of-3/frame")" = frames ] || fail "the movie's folder was cleared"

# --- Runs into one OUTPUT at once -------------------------------------------------

# The stand-in film maker (--result FILE ... OUTPUT): says it started on
# the FIFO $ARRIVED, waits at the FIFO $GATE until the test lets it go,
# then writes its film and its result.
cat >"$scratch/stand-in" <<'EOF'
#!/bin/sh
result=$2
echo started >"$ARRIVED"
read -r _ <"$GATE"
while [ $# -gt 1 ]; do shift; done
printf 'film\n' >"$1"
printf 'status 0\nreason \n' >"$result"
EOF
chmod +x "$scratch/stand-in"
export ARRIVED=$scratch/arrived GATE=$scratch/gate
mkfifo "$ARRIVED" "$GATE"
# Held open for reading and writing, so that neither the stand-ins' lines
# nor the test's reads wait for the other end to be opened.
exec 3<>"$ARRIVED"

# Each case: the options of a run held at its first film, the options of
# a second run into the same OUTPUT meanwhile, and whether it may run
# beside the first (the shares of one split) or is refused.
mkdir -p "$scratch/both/movies"
for i in 1 2 3 4 5 6; do cp "$examples/halfbrite.anim" "$scratch/both/movies/m$i.anim"; done
while IFS='|' read -r first second outcome; do
  rm -rf "$scratch/both/out"
  # shellcheck disable=SC2086
  (cd "$scratch/both" && ANIMJ_FRAMES_VIDEO=$scratch/stand-in timeout 120 "$batch" -j 1 --film mkv $first movies out \
    >"$scratch/first.out" 2>"$scratch/first.err") &
  held=$!
  read -r -t 120 _ <&3 || fail "$first: no film was started: $(cat "$scratch/first.err")"
  # shellcheck disable=SC2086
  run "$scratch/both" $second movies out
  if [ "$outcome" = refused ]; then
    [ "$status" = 1 ] || fail "'$second' beside '$first': status $status, not 1: $(cat "$scratch/stderr")"
    grep -q "^animj-frames-batch: out: another animj-frames-batch is at work in it" "$scratch/stderr" ||
      fail "'$second' beside '$first': $(cat "$scratch/stderr")"
  else
    [ "$status" = 0 ] || fail "'$second' beside '$first': status $status, not 0: $(cat "$scratch/stderr")"
  fi
  # The held run let go, one film at a time.
  while kill -0 "$held" 2>/dev/null; do
    echo go >"$GATE"
    read -r -t 120 _ <&3 || break
  done &
  releaser=$!
  wait "$held" || fail "'$first' after '$second': status $?: $(cat "$scratch/first.err")"
  kill "$releaser" 2>/dev/null || true
  wait "$releaser" 2>/dev/null || true
  [ ! -e "$scratch/both/out/.animj-frames-batch.lock" ] || fail "'$first' then '$second': the lock was left"
done <<'EOF'
|--shard 1/2|refused
--shard 1/2||refused
--shard 1/2|--shard 1/3|refused
--shard 1/2|--shard 1/2|refused
--shard 2/3|--shard 1/3|beside
EOF

# --- Folders that a disk which ignores case takes for one ----------------------------

# fnv_prefix TEXT: the first eight hexadecimal digits of the 64-bit FNV-1a
# hash of TEXT's bytes.
fnv_prefix() {
  python3 -c 'import sys
h = 0xCBF29CE484222325
for b in sys.argv[1].encode("utf-8", "surrogateescape"):
    h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
print("%016x" % h)' "$1" | cut -c1-8
}

# check_folded DIR: each pair of movies that differ only in case or in
# the Unicode form of a letter has two folders, each of its own movie's
# frames, on whatever disk DIR/out is; a run again does each as done.
nfc=$'\xc3\xa9t\xc3\xa9.anim'   # "été" written with composed letters
nfd=$'e\xcc\x81te\xcc\x81.anim' # the same, each e and its accent apart
check_folded() {
  local dir=$1 case_folder nfc_folder
  rm -rf "$dir/movies"
  mkdir -p "$dir/movies/sub" "$dir/movies/SUB"
  cp "$examples/bouncing.anim" "$dir/movies/Case.anim"
  cp "$examples/halfbrite.anim" "$dir/movies/case.anim"
  cp "$examples/halfbrite.anim" "$dir/movies/$nfc"
  cp "$examples/bouncing.anim" "$dir/movies/$nfd"
  cp "$examples/bouncing.anim" "$dir/movies/SUB/deep.anim"
  cp "$examples/halfbrite.anim" "$dir/movies/sub/deep.anim"
  run "$dir" movies out
  [ "$status" = 0 ] || fail "$dir: status $status: $(cat "$scratch/stderr")"
  [ "$(cat "$scratch/stdout")" = "6 movies: 6 converted (0 done before), 0 failed; 3 movies in a folder not of its name (see the results); results in out/results.tsv" ] ||
    fail "$dir: summary: $(cat "$scratch/stdout")"
  # The first of each pair in the order of the bytes keeps the name.
  case_folder=case.anim~$(fnv_prefix case.anim)
  nfc_folder=$nfc~$(fnv_prefix "$nfc")
  deep_folder=sub/deep.anim~$(fnv_prefix sub/deep.anim)
  same_frames "$dir/out/Case.anim" Case bouncing
  same_frames "$dir/out/$case_folder" case halfbrite
  same_frames "$dir/out/$nfd" "${nfd%.anim}" bouncing
  same_frames "$dir/out/$nfc_folder" "${nfc%.anim}" halfbrite
  same_frames "$dir/out/SUB/deep.anim" deep bouncing
  same_frames "$dir/out/$deep_folder" deep halfbrite
  grep -qxF "movies/case.anim	converted	$(wc -l <"$scratch/direct/halfbrite/f_ansq.txt")	its folder is $case_folder: a disk that ignores case or Unicode forms takes its name for Case.anim's	" \
    "$dir/out/results.tsv" || fail "$dir: results.tsv: $(cat "$dir/out/results.tsv")"
  run "$dir" movies out
  [ "$status" = 0 ] || fail "$dir, again: status $status: $(cat "$scratch/stderr")"
  [ "$(cat "$scratch/stdout")" = "6 movies: 6 converted (6 done before), 0 failed; 3 movies in a folder not of its name (see the results); results in out/results.tsv" ] ||
    fail "$dir, again: summary: $(cat "$scratch/stdout")"
  # A share gives each movie the folder the whole run gives it.
  find "$dir/out" -mindepth 1 -delete
  run "$dir" --shard 1/2 movies out
  run "$dir" --shard 2/2 movies out
  same_frames "$dir/out/$case_folder" case halfbrite
  same_frames "$dir/out/$nfc_folder" "${nfc%.anim}" halfbrite
}
mkdir -p "$scratch/plain"
check_folded "$scratch/plain"

# On exFAT, mounted through FUSE from an image on a loop device where this
# test may (as root, with exfat-fuse and exfatprogs).
exfat=$scratch/exfat
mkdir -p "$exfat/out"
if [ "$(id -u)" = 0 ] && command -v mkfs.exfat >/dev/null && [ -x /sbin/mount.exfat-fuse ] &&
  truncate -s 64M "$scratch/exfat.img" && mkfs.exfat "$scratch/exfat.img" >/dev/null 2>&1 &&
  loop=$(losetup -f --show "$scratch/exfat.img" 2>/dev/null); then
  loops+=("$loop")
  if /sbin/mount.exfat-fuse "$loop" "$exfat/out" 2>/dev/null; then
    mounts+=("$exfat/out")
    touch "$exfat/out/Probe"
    [ -e "$exfat/out/probe" ] || fail "exFAT takes Probe and probe for two names"
    rm "$exfat/out/Probe"
    # Only OUTPUT on exFAT; the movies on the ordinary disk beside it.
    check_folded "$exfat"
  else
    echo "check_batch_places: exFAT could not be mounted: the case-blind disk is not tried"
  fi
else
  echo "check_batch_places: no exFAT image could be mounted (not root, or no exfat-fuse): the case-blind disk is not tried"
fi

echo "check_batch_places: the batch's own places and folders hold"
