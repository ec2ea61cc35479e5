#!/usr/bin/env bash
# animj-frames-video end to end: films of made-up frames and of the example
# movies, every timestamp, delay and frame checked with ffprobe and ffmpeg
# against values written down in the timing cases or worked out here, and
# each way it refuses to run.
#   check_video.sh PART <animj-frames-video> <animj-frames> <examples dir> <timing cases>
# PART is one of: timing, listings, examples, movie, names, refusals, faults.
# Exits 77 (skipped) where ffmpeg or ffprobe is not installed.
set -euo pipefail
part=$1
video=$(realpath "$2")
program=$(realpath "$3")
examples=$(realpath "$4")
cases_file=$(realpath "$5")
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "check_video: skipped: $tool is not installed"; exit 77; }
done
# The script is POSIX sh: it runs under dash where there is one.
shell=$(command -v dash || command -v sh)
export ANIMJ_FRAMES=$program

scratch=$(mktemp -d)
cleanup() { for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done; rm -rf "$scratch"; }
mounts=()
trap cleanup EXIT
fail() { echo "check_video $part: $*"; exit 1; }

# run ARGS...: the script, its standard output and error kept in
# $scratch/stdout and $scratch/stderr; its status in $status.
run() {
  status=0
  "$shell" "$video" "$@" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
}
# film ARGS...: run, which must succeed, saying nothing on standard error.
film() {
  run "$@"
  [ "$status" = 0 ] || fail "$*: status $status: $(cat "$scratch/stderr")"
  [ ! -s "$scratch/stderr" ] || fail "$*: wrote to stderr: $(cat "$scratch/stderr")"
}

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
  write_bmp "$file" "$w" "$h" rows
  printf "$top" >"$raw"
}

# write_bmp FILE W H ROWS: the BMP of the rows (printf escapes, top row first).
write_bmp() {
  local file=$1 w=$2 h=$3 x y pad body=""
  local -n lines=$4
  pad=$(((4 - (w * 3) % 4) % 4))
  for ((y = h - 1; y >= 0; y--)); do
    body+=${lines[y]}
    for ((x = 0; x < pad; x++)); do body+='\x00'; done
  done
  local size=$((54 + (w * 3 + pad) * h))
  printf "BM$(le $size 4)$(le 0 4)$(le 54 4)$(le 40 4)$(le "$w" 4)$(le "$h" 4)$(le 1 2)$(le 24 2)$(le 0 4)$(le $((size - 54)) 4)$(le 2835 4)$(le 2835 4)$(le 0 4)$(le 0 4)$body" >"$file"
}

# listing_line STYLE N DURATION: line N of a listing as animj-frames writes
# it; STYLE "minus-one" names delta -1 from line 3 on (a sequence entry
# that names no delta), "crlf" ends the line in CR LF (the Windows build).
listing_line() {
  local style=$1 n=$2 d=$3 delta end='\n'
  if [ "$n" = 1 ]; then delta='*'; else delta=$((n - 2)); fi
  [ "$style" != minus-one ] || [ "$n" -lt 3 ] || delta=-1
  [ "$style" != crlf ] || end='\r\n'
  printf "%4d %5s %5d$end" "$n" "$delta" "$d"
}

# make_movie BASE W H STYLE DURATION...: frames BASE.0001.bmp ... and the
# listing; BASE.raw.N holds frame N's pixels.
make_movie() {
  local base=$1 w=$2 h=$3 style=$4 i=0 d
  shift 4
  : >"${base}_ansq.txt"
  for d in "$@"; do
    i=$((i + 1))
    make_bmp "$(printf '%s.%04d.bmp' "$base" $i)" "$base.raw.$i" "$w" "$h" $i
    listing_line "$style" $i "$d" >>"${base}_ansq.txt"
  done
}

# The pixels of frames in turn: raws BASE N...
raws() { local base=$1; shift; for i in "$@"; do cat "$base.raw.$i"; done; }

# --- What a film must hold --------------------------------------------------

# starts_us LISTING TPS: the start of every frame and the end, in
# microseconds rounded half up, one a line: frame i starts at the sum of
# the shown ticks before it, a duration below 1 being shown for 1 tick.
starts_us() {
  tr -d '\r' <"$1" | awk -v tps="$2" '
    function at(t) { return int((2 * t * 1000000 + tps) / (2 * tps)) }
    { printf "%.0f\n", at(t); t += ($3 < 1 ? 1 : $3) } END { printf "%.0f\n", at(t) }'
}

# gif_delays STARTS_US...: the delay of each frame in hundredths: frame i
# starts at round(start / 10000), but 2 to 65535 after the frame before.
gif_delays() {
  awk 'BEGIN {
    for (i = 1; i < ARGC; i++) {
      c = int((ARGV[i] * 2 + 10000) / 20000)
      if (i > 1 && c < prev + 2) c = prev + 2
      if (i > 1 && c > prev + 65535) c = prev + 65535
      if (i > 1) printf "%s%.0f", (i > 2 ? " " : ""), c - prev
      prev = c
    }
    print ""
  }' "$@"
}

# read_film FILM: what ffprobe finds, in one run: info[KEY] for the
# stream's and the format's entries (the format's duration as
# info[film_duration], in microseconds), and pts, the decoded frames'
# timestamps.
declare -A info
read_film() {
  local key value
  info=()
  pts=()
  while IFS='=' read -r key value; do
    case $key in
      pts) [[ $value =~ ^-?[0-9]+$ ]] && pts+=("$value") ;;
      '') ;;
      *) info[$key]=$value ;;
    esac
  done < <(ffprobe -v error -select_streams v:0 -show_entries \
    stream=codec_name,pix_fmt,time_base,duration_ts,sample_aspect_ratio,width,height,color_space,color_primaries,color_transfer,color_range:frame=pts:format=duration \
    -of default=nw=1 "$1" | sed 's/^duration=/film_duration=/')
  info[film_duration]=$((10#${info[film_duration]/./}))
}
probe() { read_film "$1"; printf '%s\n' "${info[$2]}"; }

# check_mkv FILM STARTS_US...: one frame for each start but the last (the
# end), each at its start in milliseconds, within half a millisecond (and
# the microsecond of the cases), and the film ending within one.
check_mkv() {
  local film=$1 i off
  shift
  local want=("$@")
  read_film "$film"
  [ "${info[time_base]}" = 1/1000 ] || fail "$film: time base is not 1/1000"
  [ ${#pts[@]} = $((${#want[@]} - 1)) ] || fail "$film: ${#pts[@]} frames for $((${#want[@]} - 1))"
  for i in "${!pts[@]}"; do
    off=$((pts[i] * 1000 - want[i]))
    ((${off#-} <= 501)) || fail "$film: frame $((i + 1)) at ${pts[i]} ms, not at ${want[i]} us"
  done
  off=$((info[film_duration] - want[-1]))
  ((${off#-} <= 1001)) || fail "$film: lasts ${info[film_duration]} us, not ${want[-1]}"
}

# check_mp4 FILM STARTS_US...: H.264 yuv420p, BT.709 tagged; every frame at
# its start exactly, in a timescale that is a multiple of the ticks per
# second; the stream, and the film, lasting to the end exactly, the last
# frame included.
check_mp4() {
  local film=$1 i ts off tags
  shift
  local want=("$@")
  read_film "$film"
  [ "${info[codec_name]} ${info[pix_fmt]}" = "h264 yuv420p" ] || fail "$film: not H.264 yuv420p"
  tags="${info[color_primaries]} ${info[color_transfer]} ${info[color_space]} ${info[color_range]}"
  [ "$tags" = "bt709 bt709 bt709 tv" ] || fail "$film: colours not tagged BT.709, limited range: $tags"
  ts=${info[time_base]#1/}
  [ ${#pts[@]} = $((${#want[@]} - 1)) ] || fail "$film: ${#pts[@]} frames for $((${#want[@]} - 1))"
  # |pts / ts - start / 10^6| <= 1 / (2 * 10^6): exact to the rounding of the cases.
  for i in "${!pts[@]}"; do
    off=$((2 * pts[i] * 1000000 - 2 * want[i] * ts))
    ((${off#-} <= ts)) || fail "$film: frame $((i + 1)) at ${pts[i]} / $ts s, not at ${want[i]} us"
  done
  off=$((2 * info[duration_ts] * 1000000 - 2 * want[-1] * ts))
  ((${off#-} <= ts)) || fail "$film: the stream lasts ${info[duration_ts]} / $ts s, not ${want[-1]} us"
  off=$((info[film_duration] - want[-1]))
  ((${off#-} <= 1)) || fail "$film: lasts ${info[film_duration]} us, not ${want[-1]}"
}

# check_gif FILM DELAY...: loops forever; frame i has the i-th delay, and
# starts at the sum of the delays before it.
check_gif() {
  local film=$1 i start=0
  shift
  local want=("$@")
  mapfile -t got < <(ffprobe -v error -select_streams v:0 -show_entries packet=pts,duration -of csv=p=0 "$film")
  [ ${#got[@]} = ${#want[@]} ] || fail "$film: ${#got[@]} frames for ${#want[@]}"
  for i in "${!got[@]}"; do
    [ "${got[i]}" = "$start,${want[i]}" ] ||
      fail "$film: frame $((i + 1)) at ${got[i]} (start,delay in 1/100 s), not $start,${want[i]}"
    start=$((start + want[i]))
  done
  # The application extension that makes a GIF loop, with a count of 0.
  od -An -v -tx1 "$film" | tr -d ' \n' | grep -q '4e45545343415045322e30030100' ||
    fail "$film: does not loop forever"
}

# apng_chunks FILM: the animated PNG's acTL (frames, plays) and each fcTL's
# delay (numerator, denominator), one a line.
apng_chunks() {
  od -An -v -tu1 "$1" | tr -s ' \n' '\n\n' | awk 'NF { b[n++] = $1 }
    function be(p, k,   v, i) { v = 0; for (i = 0; i < k; i++) v = v * 256 + b[p + i]; return v }
    END {
      for (p = 8; p + 8 <= n; p += 12 + size) {
        size = be(p, 4); type = sprintf("%c%c%c%c", b[p + 4], b[p + 5], b[p + 6], b[p + 7])
        if (type == "acTL") print "acTL", be(p + 8, 4), be(p + 12, 4)
        if (type == "fcTL") print "fcTL", be(p + 28, 2), be(p + 30, 2)
      }
    }'
}

# check_apng FILM TPS SHOWN...: loops forever (or is a still PNG, where
# there is only one frame); one frame for each shown
# duration, a duration of more than 65535 ticks cut into frames of at most
# 65535; each delay equal to its ticks over TPS. The pieces' frame numbers
# go to the array pieces.
check_apng() {
  local film=$1 tps=$2 i d cut want=()
  shift 2
  pieces=()
  i=0
  for d in "$@"; do
    i=$((i + 1))
    while ((d > 0)); do
      cut=$((d > 65535 ? 65535 : d))
      want+=("$cut")
      pieces+=("$i")
      d=$((d - cut))
    done
  done
  mapfile -t chunks < <(apng_chunks "$film")
  # One frame is a still picture: ffmpeg writes a plain PNG.
  if [ ${#want[@]} = 1 ]; then
    [ ${#chunks[@]} = 0 ] || fail "$film: one frame, but ${chunks[*]}"
    return
  fi
  [ "${chunks[0]}" = "acTL ${#want[@]} 0" ] || fail "$film: ${chunks[0]}, not acTL ${#want[@]} 0 (frames, plays forever)"
  [ ${#chunks[@]} = $((${#want[@]} + 1)) ] || fail "$film: $((${#chunks[@]} - 1)) frame controls for ${#want[@]}"
  for i in "${!want[@]}"; do
    read -r _ num den <<<"${chunks[i + 1]}"
    ((num * tps == want[i] * den)) || fail "$film: frame $((i + 1)) delay $num/$den s, not ${want[i]}/$tps"
  done
}

# check_lossless FILM RAW [FILTER]: every decoded frame (through FILTER)
# equal to its BMP's pixels.
check_lossless() {
  # (Frames numbered 0, 1, 2, ... so that a long film's timestamps do not
  # trouble the raw muxer.)
  ffmpeg -v error -i "$1" -fps_mode passthrough -enc_time_base -1 -vf "${3:+$3,}setpts=N" -f rawvideo -pix_fmt bgr24 - | cmp -s - "$2" ||
    fail "$1: the decoded frames differ from the BMP files"
}

# check_films BASE TPS STARTS DELAYS SHOWN [FRAMES]: .mkv, .mp4, .gif and
# .png of the frames BASE, checked against the starts (microseconds, the
# end last), the GIF delays and the shown ticks, all space-separated.
check_films() {
  local base=$1 tps=$2 starts=$3 delays=$4 shown=$5 numbers ext
  # shellcheck disable=SC2207 # the numbers of the frames
  numbers=($(seq 1 "$(wc -w <<<"$shown")"))
  sums_before=$(cksum "$base".*.bmp "${base}_ansq.txt")
  for ext in mkv mp4 gif png; do
    # shellcheck disable=SC2086 # the words of the lists
    film "$base" "$base.$ext" "$tps"
    [ "$(cat "$scratch/stdout")" = "$base.$ext: ${#numbers[@]} frames, $(($(tr ' ' '+' <<<"$shown"))) ticks at $tps a second" ] ||
      fail "$base.$ext: printed $(cat "$scratch/stdout")"
    # shellcheck disable=SC2086
    case $ext in
      mkv) check_mkv "$base.mkv" $starts; check_lossless "$base.mkv" <(raws "$base" "${numbers[@]}") ;;
      mp4) check_mp4 "$base.mp4" $starts ;;
      gif) check_gif "$base.gif" $delays ;;
      png) check_apng "$base.png" "$tps" $shown; check_lossless "$base.png" <(raws "$base" "${pieces[@]}") ;;
    esac
  done
  [ "$(cksum "$base".*.bmp "${base}_ansq.txt")" = "$sums_before" ] || fail "$base: the frames or listing changed"
  leftover=$(find "$(dirname "$base")" -name '.*')
  [ -z "$leftover" ] || fail "scratch files left: $leftover"
}

# --- Parts --------------------------------------------------------------------

# Every case of the timing cases, as films of frames of seven by five
# pixels (BMP rows padded, and an odd size for H.264).
part_timing() {
  local name tps durations shown starts delays
  mkdir "$scratch/timing"
  while IFS=$'\t' read -r -u 3 name tps durations shown starts delays; do
    case $name in '#'* | '') continue ;; esac
    # shellcheck disable=SC2086
    make_movie "$scratch/timing/$name" 7 5 plain $durations
    # The cases against the rules of docs/timing.md, worked out here.
    [ "$(starts_us "$scratch/timing/${name}_ansq.txt" "$tps" | tr '\n' ' ')" = "$starts " ] ||
      fail "$name: the case's starts are not those of the rules"
    # shellcheck disable=SC2086
    [ "$(gif_delays $starts)" = "$delays" ] || fail "$name: the case's GIF delays are not those of the rules"
    check_films "$scratch/timing/$name" "$tps" "$starts" "$delays" "$shown"
  done 3<"$cases_file"
  [ -d "$scratch/timing" ] && [ -n "$(ls "$scratch/timing")" ] || fail "no cases in $cases_file"
}

# Every line animj-frames can write: a delta of -1 (a sequence entry that
# names no delta) and the CR LF line ends of the Windows build.
part_listings() {
  local style
  for style in minus-one crlf; do
    make_movie "$scratch/$style" 7 5 "$style" 2 2 3 1 4 -1
    grep -q '^   4    -1     1' "$scratch/minus-one_ansq.txt" || [ "$style" = crlf ] || fail "no delta of -1 in the listing"
    check_films "$scratch/$style" 60 "$(starts_us "$scratch/${style}_ansq.txt" 60 | tr '\n' ' ')" \
      "$(gif_delays $(starts_us "$scratch/${style}_ansq.txt" 60))" "2 2 3 1 4 1"
  done
}

# The example movies converted by animj-frames, their listings given
# durations from a cycle that includes 0, a negative value and a long one
# (lines 1 and 2 stay as written); and the movies filmed in one command.
part_examples() {
  local example dir listing
  for example in bouncing halfbrite hamsweep; do
    dir=$scratch/examples/$example
    mkdir -p "$dir"
    printf 'y\n' | "$program" "$examples/$example.anim" "$dir/$example" >/dev/null
    listing=$dir/${example}_ansq.txt
    cp "$listing" "$dir/original_ansq.txt"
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
    film "$dir/$example" "$dir/film.mkv"
    # shellcheck disable=SC2046
    check_mkv "$dir/film.mkv" $(starts_us "$listing" 60)
    check_lossless "$dir/film.mkv" "$dir/raw" vflip
    [ "$(probe "$dir/film.mkv" sample_aspect_ratio)" = 1:1 ] || fail "$example: frames filmed with a pixel shape"

    # The movie itself, in one command: the same frames, the movie's
    # timing, and the BMHD's pixel shape (10:11); no scratch file left.
    mkdir "$dir/one"
    printf 'older' >"$dir/one/film.mkv"
    film "$examples/$example.anim" "$dir/one/film.mkv"
    [ "$(cat "$scratch/stdout")" = "$dir/one/film.mkv: $(wc -l <"$dir/original_ansq.txt") frames, $(awk '{ t += $3 } END { print t }' "$dir/original_ansq.txt") ticks at 60 a second" ] ||
      fail "$example: printed $(cat "$scratch/stdout")"
    # shellcheck disable=SC2046
    check_mkv "$dir/one/film.mkv" $(starts_us "$dir/original_ansq.txt" 60)
    check_lossless "$dir/one/film.mkv" "$dir/raw" vflip
    [ "$(probe "$dir/one/film.mkv" sample_aspect_ratio)" = 10:11 ] || fail "$example: the film's pixels are not 10:11"
    [ "$(ls -A "$dir/one")" = film.mkv ] || fail "$example: files left: $(ls -A "$dir/one")"
  done

  # The colours of an .mp4 as a player shows them: decoded with the matrix
  # its tags name, saturated colours within 3 of their BMP's values (the
  # BT.601 matrix would be 20 or more off). Frames of one colour each, so
  # that the chroma kept at half resolution loses nothing.
  local colours=(0000ff 00ff00 ff0000 00ffff ff00ff ffff00 ffffff 000000 3080c0 f04010) i=0 c rows pixel row x y
  mkdir "$scratch/colours"
  : >"$scratch/colours/c_ansq.txt"
  : >"$scratch/colours/raw"
  for c in "${colours[@]}"; do
    i=$((i + 1))
    rows=()
    pixel="\\x${c:4:2}\\x${c:2:2}\\x${c:0:2}"
    row=""
    for ((x = 0; x < 16; x++)); do row+=$pixel; done
    for ((y = 0; y < 16; y++)); do rows[y]=$row; done
    write_bmp "$(printf '%s.%04d.bmp' "$scratch/colours/c" $i)" 16 16 rows
    for ((y = 0; y < 16; y++)); do printf "${rows[y]}"; done >>"$scratch/colours/raw"
    listing_line plain $i 2 >>"$scratch/colours/c_ansq.txt"
  done
  film "$scratch/colours/c" "$scratch/colours/c.mp4"
  # shellcheck disable=SC2046
  check_mp4 "$scratch/colours/c.mp4" $(starts_us "$scratch/colours/c_ansq.txt" 60)
  ffmpeg -v error -i "$scratch/colours/c.mp4" -fps_mode passthrough \
    -vf scale=in_color_matrix=bt709:in_range=tv,format=bgr24 -f rawvideo - >"$scratch/colours/decoded"
  [ "$(wc -c <"$scratch/colours/decoded")" = "$(wc -c <"$scratch/colours/raw")" ] || fail "c.mp4: not ${#colours[@]} frames of 16 by 16"
  worst=$({ cmp -l "$scratch/colours/decoded" "$scratch/colours/raw" || true; } |
    awk '{ d = strtonum_oct($2) - strtonum_oct($3); if (d < 0) d = -d; if (d > m) m = d }
      function strtonum_oct(s,   v, i) { v = 0; for (i = 1; i <= length(s); i++) v = v * 8 + substr(s, i, 1); return v }
      END { print m + 0 }')
  ((worst <= 3)) || fail "c.mp4: a colour is $worst off its BMP's"
}

part_movie() { :; }
part_names() { :; }
part_refusals() { :; }
part_faults() { :; }

"part_$part"
echo "check_video $part: all films as their listings say"
