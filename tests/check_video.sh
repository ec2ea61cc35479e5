#!/usr/bin/env bash
# animj-frames-video end to end: films of conversions with awkward
# durations, every timestamp and frame checked with ffprobe and ffmpeg
# against values worked out here, and each way it refuses to run.
#   check_video.sh <animj-frames-video> <animj-frames> <examples dir>
# Exits 77 (skipped) where ffmpeg or ffprobe is not installed.
set -euo pipefail
video=$(realpath "$1")
program=$2
examples=$(realpath "$3")
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "check_video: skipped: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_video: $*"; exit 1; }

# --- Frames and listings made here -----------------------------------------

# Little-endian bytes of a number, as printf escapes.
le() { local n=$1 bytes=$2 s="" b; for ((k = 0; k < bytes; k++)); do printf -v b '\\x%02x' $(((n >> (8 * k)) & 255)); s+=$b; done; printf '%s' "$s"; }

# make_bmp FILE RAW W H SEED: a 24-bit bottom-up BMP of a pattern set by
# SEED, and RAW gets the same pixels top-down, unpadded, as B G R bytes
# (what ffmpeg's rawvideo bgr24 gives).
make_bmp() {
  local file=$1 raw=$2 w=$3 h=$4 seed=$5 x y row pixel pad rows=() top=""
  pad=$(((4 - (w * 3) % 4) % 4))
  for ((y = 0; y < h; y++)); do
    row=""
    for ((x = 0; x < w; x++)); do
      printf -v pixel '\\x%02x\\x%02x\\x%02x' $(((x * 37 + seed * 11) & 255)) \
        $(((y * 53 + seed * 29) & 255)) $(((x * y * 7 + seed * 67 + 5) & 255))
      row+=$pixel
    done
    rows[y]=$row
    top+=$row
  done
  local size=$((54 + (w * 3 + pad) * h)) body=""
  for ((y = h - 1; y >= 0; y--)); do
    body+=${rows[y]}
    for ((x = 0; x < pad; x++)); do body+='\x00'; done
  done
  printf "BM$(le $size 4)$(le 0 4)$(le 54 4)$(le 40 4)$(le "$w" 4)$(le "$h" 4)$(le 1 2)$(le 24 2)$(le 0 4)$(le $((size - 54)) 4)$(le 2835 4)$(le 2835 4)$(le 0 4)$(le 0 4)$body" >"$file"
  printf "$top" >>"$raw"
}

# make_movie BASE W H DURATION...: frames BASE.0001.bmp ... and the listing,
# as animj-frames writes them; BASE.raw holds every frame's pixels in order.
make_movie() {
  local base=$1 w=$2 h=$3 i=0 d
  shift 3
  : >"$base.raw"
  : >"${base}_ansq.txt"
  for d in "$@"; do
    i=$((i + 1))
    make_bmp "$(printf '%s.%04d.bmp' "$base" $i)" "$base.raw" "$w" "$h" $i
    if [ $i = 1 ]; then delta='*'; else delta=$((i - 2)); fi
    printf '%4d %5s %5d\n' $i "$delta" "$d" >>"${base}_ansq.txt"
  done
}

# --- What a film must hold --------------------------------------------------

# The start of every frame in ticks (the sum of the shown durations before
# it, a duration below 1 being shown for 1 tick), one a line, then the end.
starts_in_ticks() {
  awk '{ print t; t += ($3 < 1 ? 1 : $3) } END { print t }' "$1"
}

# check_timing FILM LISTING TPS: as many frames as lines, each starting at
# its start in ticks, and the film ending at the total, to within half a
# unit of the container's time base.
check_timing() {
  local film=$1 listing=$2 tps=$3 tb num den lines
  mapfile -t ticks < <(starts_in_ticks "$listing")
  lines=$(wc -l <"$listing")
  tb=$(ffprobe -v error -select_streams v:0 -show_entries stream=time_base -of csv=p=0 "$film")
  num=${tb%/*} den=${tb#*/}
  # (A frame with side data gets a line of its own for it.)
  mapfile -t pts < <(ffprobe -v error -select_streams v:0 -show_entries frame=pts -of csv=p=0 "$film" |
    awk -F, '$1 ~ /^-?[0-9]+$/ { print $1 }')
  [ ${#pts[@]} = "$lines" ] || fail "$film: ${#pts[@]} frames for $lines listing lines"
  for ((i = 0; i < lines; i++)); do
    # |pts * tb - ticks / tps| <= tb / 2, in whole numbers.
    local off=$((pts[i] * num * tps - ticks[i] * den))
    ((2 * ${off#-} <= num * tps)) ||
      fail "$film: frame $((i + 1)) at ${pts[i]} x $tb s, not at ${ticks[i]} ticks of 1/$tps s"
  done
  # The end: the format's duration (printed in microseconds) against the
  # total, within half a time base unit and the microsecond printed.
  local duration total=${ticks[lines]}
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$film")
  local us=$((10#${duration/./}))
  local off=$((us * tps - total * 1000000)) slack=$(((1000000 * num + 2 * den - 1) / (2 * den) + 1))
  ((${off#-} <= slack * tps)) || fail "$film: lasts $duration s, not $total ticks of 1/$tps s"
}

# check_gif FILM LISTING TPS: loops forever; frame i starts at
# C(i) = max(C(i-1) + 2, round(100 T(i) / TPS)) hundredths, the end likewise
# at the rounded total, and every delay is C(i+1) - C(i).
check_gif() {
  local film=$1 listing=$2 tps=$3 i c prev=-2 want=()
  mapfile -t ticks < <(starts_in_ticks "$listing")
  for i in "${!ticks[@]}"; do
    c=$(((200 * ticks[i] + tps) / (2 * tps)))
    ((c >= prev + 2)) || c=$((prev + 2))
    want+=("$c")
    prev=$c
  done
  mapfile -t got < <(ffprobe -v error -select_streams v:0 -show_entries packet=pts,duration -of csv=p=0 "$film")
  [ ${#got[@]} = $((${#want[@]} - 1)) ] || fail "$film: ${#got[@]} frames for $((${#want[@]} - 1)) listing lines"
  local sum=0
  for i in "${!got[@]}"; do
    [ "${got[i]}" = "${want[i]},$((want[i + 1] - want[i]))" ] ||
      fail "$film: frame $((i + 1)) at ${got[i]} (start,delay in 1/100 s), not ${want[i]},$((want[i + 1] - want[i]))"
    sum=$((sum + ${got[i]#*,}))
  done
  [ $sum = "${want[-1]}" ] || fail "$film: delays sum to $sum hundredths, not ${want[-1]}"
  # The application extension that makes a GIF loop, with a count of 0.
  od -An -v -tx1 "$film" | tr -d ' \n' | grep -q '4e45545343415045322e30030100' ||
    fail "$film: does not loop forever"
}

# check_lossless FILM RAW [FILTER]: every decoded frame (through FILTER)
# equal to its BMP's pixels.
check_lossless() {
  ffmpeg -v error -i "$1" -fps_mode passthrough -enc_time_base -1 ${3:+-vf "$3"} -f rawvideo -pix_fmt bgr24 - | cmp -s - "$2" ||
    fail "$1: the decoded frames differ from the BMP files"
}

check_mp4_stream() {
  local info
  info=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 "$1")
  [ "$info" = "h264,$2,$3,yuv420p" ] || fail "$1: stream is $info, not H.264 yuv420p $2 x $3"
}

# --- Films of made-up movies -------------------------------------------------

# name | ticks per second ("" for the default of 60) | durations. Lines 1 and
# 2 are always 2. Durations of 0 and below are shown for one tick; 32767
# and -32768 are the ends of the listing's signed 16-bit range.
cases=(
  "extremes||2 2 0 -3 1 32767 5 -32768 7 1 1 1 3"
  "pal|50|2 2 1 1 1 4 9 1 -1 0 250"
  "long_last||2 2 3 500"
  "two_frames|60|2 2"
  "short_run||2 2 1 1 1 1 1 1 1 1 1 1"
)
mkdir "$scratch/made"
for entry in "${cases[@]}"; do
  IFS='|' read -r name tps durations <<<"$entry"
  base=$scratch/made/$name
  # Seven by five pixels: BMP rows padded, and an odd size for H.264.
  make_movie "$base" 7 5 $durations
  sums_before=$(cksum "$base".*.bmp "${base}_ansq.txt")
  for ext in mkv mp4 gif; do
    out=$scratch/made/$name.$ext
    # shellcheck disable=SC2086 # an empty tps is left out
    "$video" "$base" "$out" $tps >"$scratch/stdout" 2>"$scratch/stderr" ||
      fail "$name.$ext: status $?: $(cat "$scratch/stderr")"
    [ ! -s "$scratch/stderr" ] || fail "$name.$ext: wrote to stderr: $(cat "$scratch/stderr")"
    case $ext in
      mkv) check_timing "$out" "${base}_ansq.txt" "${tps:-60}"; check_lossless "$out" "$base.raw" ;;
      mp4) check_timing "$out" "${base}_ansq.txt" "${tps:-60}"; check_mp4_stream "$out" 8 6 ;;
      gif) check_gif "$out" "${base}_ansq.txt" "${tps:-60}" ;;
    esac
  done
  [ "$(cksum "$base".*.bmp "${base}_ansq.txt")" = "$sums_before" ] || fail "$name: the frames or listing changed"
done
# No scratch file is left beside the films.
leftover=$(find "$scratch/made" -name '.*')
[ -z "$leftover" ] || fail "scratch files left: $leftover"

# --- Films of the example movies, converted by animj-frames ----------------

# Each example's listing gets durations from a cycle that includes 0, a
# negative value and a long one; lines 1 and 2 stay as written.
for example in bouncing halfbrite hamsweep; do
  dir=$scratch/examples/$example
  mkdir -p "$dir"
  printf 'y\n' | "$program" "$examples/$example.anim" "$dir/$example" >/dev/null
  listing=$dir/${example}_ansq.txt
  awk 'NR <= 2 { print; next } { split("0 -1 1 3 45 7", d, " "); printf "%4d %5s %5d\n", $1, $2, d[NR % 6 + 1] }' \
    "$listing" >"$dir/edited" && mv "$dir/edited" "$listing"
  # The frames' pixels as stored: bottom-up rows, without padding at these
  # widths, after the header; the film is read back turned over to match.
  : >"$dir/raw"
  for bmp in "$dir/$example".*.bmp; do
    read -r offset < <(od -An -v -tu4 -j 10 -N 4 "$bmp")
    read -r width < <(od -An -v -td4 -j 18 -N 4 "$bmp")
    (((width * 3) % 4 == 0)) || fail "$bmp: rows are padded"
    tail -c +$((offset + 1)) "$bmp" >>"$dir/raw"
  done
  "$video" "$dir/$example" "$dir/film.mkv" >/dev/null
  check_timing "$dir/film.mkv" "$listing" 60
  check_lossless "$dir/film.mkv" "$dir/raw" vflip
done

# --- Awkward names ----------------------------------------------------------

# Spaces, quotes, a leading dash, a % that ffmpeg's image reader would take
# for a pattern, and a $( ) in directory, base and film names; the film
# replaces an older file of its name.
odd=$scratch/"-odd dir 'q' \"d\" 100%d \$(x)"
mkdir -p "$odd"
make_movie "$odd/-it's 50% \$(y)" 7 5 2 2 4
cd "$odd"
printf 'older' >"-film 'x'.mkv"
"$video" "-it's 50% \$(y)" "-film 'x'.mkv" >/dev/null || fail "awkward names: status $?"
check_lossless "$odd/-film 'x'.mkv" "$odd/-it's 50% \$(y).raw"
"$video" -- "-it's 50% \$(y)" "$odd/-film 'x'.gif" >/dev/null || fail "awkward names after --: status $?"
check_gif "$odd/-film 'x'.gif" "$odd/-it's 50% \$(y)_ansq.txt" 60
leftover=$(find "$odd" -name '.*')
[ -z "$leftover" ] || fail "scratch files left: $leftover"
cd "$scratch"

# --- Refusals ---------------------------------------------------------------

# A PATH with what the script needs but no ffmpeg.
mkdir "$scratch/no-ffmpeg"
for tool in awk mv rm; do ln -s "$(command -v $tool)" "$scratch/no-ffmpeg/$tool"; done
sh=$(command -v sh)

mkdir "$scratch/refuse"
cd "$scratch/refuse"
make_movie m 7 5 2 2 3 4
make_movie gone 7 5 2 2 3 4
rm gone.0003.bmp
make_movie unfinished 7 5 2 2
rm unfinished_ansq.txt
make_movie odd 7 5 2 2
printf '   3     1     x\n' >>odd_ansq.txt
printf 'older' >kept.mkv

# status | expected text on stderr | command (split on spaces) [| environment]
refusals=(
  "1|unfinished_ansq.txt: no listing; the conversion did not finish|unfinished out.mkv"
  "1|gone.0003.bmp: missing frame file|gone out.mkv"
  "1|odd_ansq.txt: line 3 is not a listing line|odd out.gif"
  "1|ffmpeg: not found|m out.mp4|PATH=$scratch/no-ffmpeg"
  "1|kept.mkv: ffmpeg could not make the film|m kept.mkv|FFMPEG=false"
  "2|out.avi: unknown extension (use .mkv, .mp4, .gif, .png or .apng)|m out.avi"
  "2|0: the ticks per second must be a whole number|m out.mkv 0"
  "2|50.5: the ticks per second must be a whole number|m out.mkv 50.5"
  "2|Usage: animj-frames-video [OPTIONS] [--] SOURCE OUTPUT|m"
)
sums_before=$(cksum ./*)
for entry in "${refusals[@]}"; do
  IFS='|' read -r want_status want_text args environment <<<"$entry"
  # shellcheck disable=SC2086 # the table's words
  status=0
  env ${environment:+"$environment"} "$sh" "$video" $args >stdout 2>stderr || status=$?
  [ "$status" = "$want_status" ] || fail "$args: status $status, not $want_status ($(cat stderr))"
  grep -qF -- "$want_text" stderr || fail "$args: stderr is '$(cat stderr)', not '$want_text'"
  [ ! -s stdout ] || fail "$args: wrote to stdout: $(cat stdout)"
  rm stdout stderr
  [ "$(cksum ./*)" = "$sums_before" ] || fail "$args: a file was made, changed or removed: $(ls -A)"
  leftover=$(find . -name '.*' ! -name .)
  [ -z "$leftover" ] || fail "$args: scratch files left: $leftover"
done
[ "$(cat kept.mkv)" = older ] || fail "a failed run replaced the older film"

# -h: the usage on stdout, status 0.
"$video" -h >stdout 2>stderr || fail "-h: status $?"
grep -q '^Usage: animj-frames-video \[OPTIONS\] \[--\] SOURCE OUTPUT \[TICKS_PER_SECOND\]$' stdout || fail "-h: no usage on stdout"
[ ! -s stderr ] || fail "-h: wrote to stderr"

echo "check_video: all films as their listings say"
