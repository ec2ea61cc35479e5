#!/usr/bin/env bash
# animj-frames-video end to end: films of made-up frames and of the example
# movies, every timestamp, delay and frame checked with ffprobe and ffmpeg
# against values written down in the timing cases or worked out here, and
# each way it refuses to run or fails.
#   check_video.sh PART <animj-frames-video> <animj-frames> <examples dir> <timing cases> <shape cases> <make_bench_movie>
# PART is one of: timing, listings, examples, movie, shapes, sizes, names,
# refusals, faults, signals, stream. ffmpeg and ffprobe read the films back
# (an independent reader of what the program wrote through FFmpeg's
# libraries). Exits 77 (skipped) where they are not installed.
set -euo pipefail
part=$1
video=$(realpath "$2")
program=$(realpath "$3")
examples=$(realpath "$4")
cases_file=$(realpath "$5")
shape_cases=$(realpath "$6")
make_movie=$(realpath "$7")
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "check_video: skipped: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d)
cleanup() { for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done; rm -rf "$scratch"; }
mounts=()
trap cleanup EXIT
fail() { echo "check_video $part: $*"; exit 1; }

# run ARGS...: the program, its standard output and error kept in
# $scratch/stdout and $scratch/stderr; its status in $status.
run() {
  status=0
  "$video" "$@" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
}
# film ARGS...: run, which must succeed, saying nothing on standard error
# but the note of a base name's film made at the rate and shape it takes
# when none is given (held to its words in part "listings").
base_note_head='animj-frames-video: note: the frames of a base name do not say the movie'
film() {
  run "$@"
  [ "$status" = 0 ] || fail "$*: status $status: $(cat "$scratch/stderr")"
  ! grep -vqF "$base_note_head" "$scratch/stderr" || fail "$*: wrote to stderr: $(cat "$scratch/stderr")"
  [ "$(wc -l <"$scratch/stderr")" -le 1 ] || fail "$*: wrote to stderr: $(cat "$scratch/stderr")"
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
  printf "%4d %5s %5s$end" "$n" "$delta" "$d"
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
    -of default=nw=1 "$1" 2>&1 | sed 's/^duration=/film_duration=/')
  [ -n "${info[codec_name]-}" ] || fail "$1: ffprobe cannot read it"
  if [[ ${info[film_duration]-} =~ ^[0-9]+\.[0-9]{6}$ ]]; then
    info[film_duration]=$((10#${info[film_duration]/./}))
  else
    info[film_duration]=-1
  fi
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
    word=frames
    [ ${#numbers[@]} != 1 ] || word=frame
    [ "$(cat "$scratch/stdout")" = "$base.$ext: ${#numbers[@]} $word, $(($(tr ' ' '+' <<<"$shown"))) ticks at $tps a second" ] ||
      fail "$base.$ext: printed $(cat "$scratch/stdout")"
    # shellcheck disable=SC2086
    case $ext in
      mkv) check_mkv "$base.mkv" $starts; check_lossless "$base.mkv" <(raws "$base" "${numbers[@]}") ;;
      mp4) check_mp4 "$base.mp4" $starts ;;
      gif) check_gif "$base.gif" $delays; check_lossless "$base.gif" <(raws "$base" "${numbers[@]}") ;;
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
    if [ "$style" = minus-one ]; then
      grep -q '^   4    -1     1$' "$scratch/minus-one_ansq.txt" || fail "no delta of -1 in the listing"
    else
      grep -q $'^   4     2     1\r$' "$scratch/crlf_ansq.txt" || fail "no CR LF in the listing"
    fi
    # shellcheck disable=SC2046 # the starts, one word each
    check_films "$scratch/$style" 60 "$(starts_us "$scratch/${style}_ansq.txt" 60 | tr '\n' ' ')" \
      "$(gif_delays $(starts_us "$scratch/${style}_ansq.txt" 60))" "2 2 3 1 4 1"
  done

  # A base name's frames say nothing of the movie's rate or shape: what is
  # not given is taken as 60 a second and square, and a note after the
  # film is made says so, once, and how to give them. A movie says its own.
  local note="animj-frames-video: note: the frames of a base name do not say the movie's"
  local entry args want
  # arguments | the note on standard error after the film is in place
  local notes=(
    "|$note rate or pixel shape; the film is made at 60 ticks a second and square pixels (give the movie's with --rate R (50 for a PAL movie) --aspect X:Y, or make the film from the movie)"
    "--rate 50|$note pixel shape; the film is made at square pixels (give the movie's with --aspect X:Y, or make the film from the movie)"
    "--aspect 10:11|$note rate; the film is made at 60 ticks a second (give the movie's with --rate R (50 for a PAL movie), or make the film from the movie)"
    "--square --rate 60|"
    "--aspect 10:11 --rate 50|"
  )
  for entry in "${notes[@]}"; do
    IFS='|' read -r args want <<<"$entry"
    # shellcheck disable=SC2086 # the table's words
    run $args "$scratch/crlf" "$scratch/noted.mkv"
    [ "$status" = 0 ] || fail "$args: status $status: $(cat "$scratch/stderr")"
    [ "$(cat "$scratch/stderr")" = "$want" ] || fail "$args: stderr is '$(cat "$scratch/stderr")', not '$want'"
    [ -s "$scratch/noted.mkv" ] || fail "$args: no film"
  done
  run "$examples/bouncing.anim" "$scratch/own.mkv"
  [ "$status" = 0 ] && [ ! -s "$scratch/stderr" ] || fail "a movie's film: status $status: $(cat "$scratch/stderr")"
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

    # A GIF takes an indexed or Extra Halfbright movie's own colours, every
    # frame exact; a HAM movie's frames of more colours than a GIF holds
    # come out close (on average within 3 of 255).
    film --square "$examples/$example.anim" "$dir/own.gif"
    if [ "$example" != hamsweep ]; then
      check_lossless "$dir/own.gif" "$dir/raw" vflip
    else
      ffmpeg -v error -i "$dir/own.gif" -fps_mode passthrough -vf vflip -f rawvideo -pix_fmt bgr24 - >"$dir/gif.raw"
      [ "$(wc -c <"$dir/gif.raw")" = "$(wc -c <"$dir/raw")" ] || fail "$example: the GIF holds other frames than the BMP files"
      mean=$({ cmp -l "$dir/gif.raw" "$dir/raw" || true; } | awk -v n="$(wc -c <"$dir/raw")" '
        function oct(s,   v, i) { v = 0; for (i = 1; i <= length(s); i++) v = v * 8 + substr(s, i, 1); return v }
        { d = oct($2) - oct($3); s += d < 0 ? -d : d } END { printf "%d\n", s * 100 / n }')
      ((mean <= 300)) || fail "$example: the GIF's colours are on average $mean/100 off the BMP files'"
    fi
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
  # The same frames as a GIF: each of one colour, each with a palette of
  # its own, in which that colour has the same index every time; every
  # frame is exact all the same.
  film "$scratch/colours/c" "$scratch/colours/c.gif"
  check_lossless "$scratch/colours/c.gif" "$scratch/colours/raw"
}

# convert MOVIE BASE: animj-frames run directly; BASE.raw gets the frames'
# pixels top-down (the example movies' rows are not padded).
convert() {
  printf 'y\n' | "$program" "$1" "$2" >/dev/null
  : >"$2.raw"
  local bmp offset
  for bmp in "$2".*.bmp; do
    read -r offset < <(od -An -v -tu4 -j 10 -N 4 "$bmp")
    tail -c +$((offset + 1)) "$bmp" >>"$2.flipped"
  done
  ffmpeg -v error -f rawvideo -pix_fmt bgr24 -s "$(bmp_size "$2.0001.bmp")" -i "$2.flipped" -vf vflip -f rawvideo - >"$2.raw"
  rm "$2.flipped"
}
# bmp_size BMP: W x H.
bmp_size() { echo "$(od -An -v -td4 -j 18 -N 4 "$1" | tr -d ' ')x$(od -An -v -td4 -j 22 -N 4 "$1" | tr -d ' ')"; }

# patch_bmhd MOVIE COPY X Y PAGE_W PAGE_H: a copy of the movie with other
# aspect and page fields in its BMHD (the converter does not use them).
patch_bmhd() {
  local at
  at=$(grep -abo BMHD "$1" | sed -n 1p | cut -d: -f1)
  cp "$1" "$2"
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x\\x%02x\\x%02x' "$3" "$4" $(($5 >> 8)) $(($5 & 255)) $(($6 >> 8)) $(($6 & 255)))" |
    dd of="$2" bs=1 seek=$((at + 22)) conv=notrunc status=none
}

# check_stretch FILM RAW W H: the film's first frame is the W by H picture
# in RAW stretched by nearest neighbour along one side: each row (or
# column) of the film is a row (column) of the picture, in order, each of
# the picture's used at least once (a run of equal ones counting once).
check_stretch() {
  local film=$1 raw=$2 w=$3 h=$4 size fw fh
  size=$(probe "$film" width)x$(probe "$film" height)
  fw=${size%x*} fh=${size#*x}
  ffmpeg -v error -i "$film" -frames:v 1 -f rawvideo -pix_fmt bgr24 - >"$scratch/stretched"
  head -c $((w * h * 3)) "$raw" >"$scratch/picture"
  { od -An -v -tu1 "$scratch/picture"; echo '#'; od -An -v -tu1 "$scratch/stretched"; } | awk -v w="$w" -v h="$h" -v fw="$fw" -v fh="$fh" '
    # Both pictures in one array, the frame of the film from "second" on.
    $1 == "#" { second = n; next }
    { for (i = 1; i <= NF; i++) c[n++] = $i }
    # Line k of the picture from offset o, pw by ph pixels: row k, or column k.
    function line(o, pw, ph, k, by_rows,   s, j, x) {
      s = ""
      if (by_rows) for (x = 0; x < 3 * pw; x++) s = s c[o + 3 * pw * k + x] ","
      else for (j = 0; j < ph; j++) for (x = 0; x < 3; x++) s = s c[o + 3 * (pw * j + k) + x] ","
      return s
    }
    END {
      by_rows = fw == w
      if (!by_rows && fh != h) { print "both sides"; exit }
      # Runs of equal lines count once, in the picture and in the film.
      lines = by_rows ? h : w; fn = by_rows ? fh : fw
      for (k = 0; k < lines; k++) { l = line(0, w, h, k, by_rows); if (!k || l != src[ns - 1]) src[ns++] = l }
      for (k = 0; k < fn; k++) { l = line(second, fw, fh, k, by_rows); if (!k || l != got[ng - 1]) got[ng++] = l }
      if (ng != ns) { print ng " runs of lines for " ns; exit }
      for (k = 0; k < ns; k++) if (got[k] != src[k]) { print "run " k; exit }
    }' | { read -r problem || true; [ -z "${problem-}" ] || fail "$film: not the picture stretched by nearest neighbour ($problem)"; }
}

# The movie itself, in one command: its pixel shape from its BMHD, or as
# given; an animated PNG of it; any name; a movie that cannot be converted.
part_movie() {
  local movie=$examples/hamsweep.anim dir=$scratch/movie
  mkdir "$dir"
  convert "$movie" "$dir/direct"
  # shellcheck disable=SC2207
  local starts=($(starts_us "$dir/direct_ansq.txt" 60))

  # xAspect yAspect pageWidth pageHeight | the film's pixels | the stretched
  # picture's size (the picture is 192 by 96). Where the BMHD gives 0, the
  # movie's CAMG word (0x800: HAM, with no mode ID) makes the screen low
  # resolution and not interlaced, and the page tells PAL from NTSC: NTSC
  # 44:52, PAL 44:44; a page of 0 is the picture's size.
  local shapes=(
    "10 11 320 200|10:11|192x106"
    "20 11 320 200|20:11|349x96"
    "0 0 320 200|11:13|192x113"
    "0 11 0 0|11:13|192x113"
    "0 0 320 256|1:1|192x96"
    "0 0 320 400|1:1|192x96"
    "0 0 640 200|11:13|192x113"
    "0 0 640 512|1:1|192x96"
  )
  local entry fields sar size i=0
  for entry in "${shapes[@]}"; do
    IFS='|' read -r fields sar size <<<"$entry"
    i=$((i + 1))
    # shellcheck disable=SC2086
    patch_bmhd "$movie" "$dir/shape$i.anim" $fields
    film "$dir/shape$i.anim" "$dir/shape$i.mkv"
    [ "$(probe "$dir/shape$i.mkv" sample_aspect_ratio)" = "$sar" ] || fail "$fields: .mkv pixels $(probe "$dir/shape$i.mkv" sample_aspect_ratio), not $sar"
    # The stretched picture: one wider, one taller, one of square pixels.
    case $i in
      2 | 3 | 5)
        film "$dir/shape$i.anim" "$dir/shape$i.png"
        check_stretch "$dir/shape$i.png" "$dir/direct.raw" 192 96
        [ "$(probe "$dir/shape$i.png" width)x$(probe "$dir/shape$i.png" height)" = "$size" ] ||
          fail "$fields: .png of $(probe "$dir/shape$i.png" width)x$(probe "$dir/shape$i.png" height), not $size" ;;
    esac
  done
  # The shape is set in the same run as the timing, which it leaves alone.
  check_mkv "$dir/shape3.mkv" "${starts[@]}"
  check_lossless "$dir/shape3.mkv" "$dir/direct.raw"
  film "$dir/shape3.anim" "$dir/shape3.mp4"
  check_mp4 "$dir/shape3.mp4" "${starts[@]}"
  [ "$(probe "$dir/shape3.mp4" sample_aspect_ratio)" = 11:13 ] || fail "shape3.mp4: pixels not 11:13"
  film "$dir/shape3.anim" "$dir/shape3.gif"
  [ "$(probe "$dir/shape3.gif" width)x$(probe "$dir/shape3.gif" height)" = 192x113 ] || fail "shape3.gif: not 192x113"
  # shellcheck disable=SC2046
  check_gif "$dir/shape3.gif" $(gif_delays "${starts[@]}")

  # --square: one film pixel for each picture pixel; the animated PNG
  # equal to the BMP files, with the movie's delays.
  film --square "$movie" "$dir/square.apng"
  # shellcheck disable=SC2046
  check_apng "$dir/square.apng" 60 $(awk '{ print ($3 < 1 ? 1 : $3) }' "$dir/direct_ansq.txt")
  check_lossless "$dir/square.apng" "$dir/direct.raw"
  film --square "$movie" "$dir/square.mkv"
  [ "$(probe "$dir/square.mkv" sample_aspect_ratio)" = 1:1 ] || fail "--square: .mkv pixels not 1:1"
  # --aspect with a base name.
  film --aspect 20:11 "$dir/direct" "$dir/wide.mkv"
  [ "$(probe "$dir/wide.mkv" sample_aspect_ratio)" = 20:11 ] || fail "--aspect 20:11: .mkv pixels not 20:11"
  check_lossless "$dir/wide.mkv" "$dir/direct.raw"
  film --aspect=20:11 "$dir/direct" "$dir/wide.gif"
  [ "$(probe "$dir/wide.gif" width)x$(probe "$dir/wide.gif" height)" = 349x96 ] || fail "--aspect 20:11: .gif not 349x96"

  # Any name: a movie without an extension, named with a dash, quotes and
  # a $( ) in a folder with spaces, is known by its bytes.
  local odd="$dir/a folder 'q'"
  mkdir "$odd"
  cp "$movie" "$odd/-movie \"it's\" \$(x)"
  (cd "$odd" && film -- "-movie \"it's\" \$(x)" "-film.mkv")
  check_lossless "$odd/-film.mkv" "$dir/direct.raw"
  [ "$(ls -A "$odd" | LC_ALL=C sort | tr '\n' '|')" = "-film.mkv|-movie \"it's\" \$(x)|" ] || fail "files left: $(ls -A "$odd")"

  # --frames: the frames kept where asked, alone or with a film.
  mkdir "$dir/kept"
  film --frames "$dir/kept/b" "$movie"
  [ "$(cat "$scratch/stdout")" = "$dir/kept/b_ansq.txt: $(wc -l <"$dir/direct_ansq.txt") frames" ] || fail "--frames: printed $(cat "$scratch/stdout")"
  for f in "$dir"/direct.*.bmp "$dir/direct_ansq.txt"; do
    cmp -s "$f" "$dir/kept/b${f#"$dir/direct"}" || fail "--frames: ${f##*/} differs"
  done
  film --frames "$dir/kept/c" "$movie" "$dir/kept/c.mkv"
  cmp -s "$dir/direct_ansq.txt" "$dir/kept/c_ansq.txt" || fail "--frames with a film: no listing"
  check_lossless "$dir/kept/c.mkv" "$dir/direct.raw"

  # A movie that does not load: the core's reason and what it found,
  # nothing left, the older film kept.
  printf 'FORM\0\0\0\x10ANIMjunkjunk' >"$dir/broken.anim"
  printf 'older' >"$dir/broken.mkv"
  run "$dir/broken.anim" "$dir/broken.mkv"
  [ "$status" = 1 ] || fail "broken movie: status $status"
  [ "$(cat "$scratch/stderr")" = "animj-frames-video: $dir/broken.anim: The first frame wasn't found or wasn't valid. (found \"junk\" at byte 12 where the first picture should be)" ] ||
    fail "broken movie: $(cat "$scratch/stderr")"
  [ "$(cat "$dir/broken.mkv")" = older ] || fail "broken movie: the older film was replaced"
  leftover=$(find "$dir" -name '.*')
  [ -z "$leftover" ] || fail "scratch files left: $leftover"
}

# Awkward names: spaces, quotes, a leading dash, a % that ffmpeg's image
# reader would take for a pattern, a $( ), and line ends, in folder, base
# and film names; the film replaces an older file of its name.
part_names() {
  local odd=$scratch/"-odd dir 'q' \"d\" 100%d \$(x)"
  mkdir -p "$odd"
  make_movie "$odd/-it's 50% \$(y)" 7 5 plain 2 2 4
  cd "$odd"
  printf 'older' >"-film 'x'.mkv"
  film -- "-it's 50% \$(y)" "-film 'x'.mkv"
  check_lossless "$odd/-film 'x'.mkv" <(raws "$odd/-it's 50% \$(y)" 1 2 3)
  film -- "-it's 50% \$(y)" "$odd/-film 'x'.gif"
  check_gif "$odd/-film 'x'.gif" 3 4 6
  # A film's name of 255 bytes, the longest a name may be: its temporary
  # name beside it is shortened to fit.
  local long
  long=$(printf 'l%.0s' {1..251}).mkv
  film ./"-it's 50% \$(y)" "$long"
  check_lossless "$long" <(raws "$odd/-it's 50% \$(y)" 1 2 3)
  rm "$long"
  leftover=$(find "$odd" -name '.*')
  [ -z "$leftover" ] || fail "scratch files left: $leftover"
  cd "$scratch"

  # A line end (LF, CR) in the folder and in the base name, which ffmpeg's
  # list of frames cannot hold; and a movie's film there.
  local nl=$scratch/$'new\nline\r'
  mkdir "$nl"
  make_movie "$nl/"$'frame\ns' 7 5 plain 2 2 4 1
  for ext in mkv png; do
    film "$nl/"$'frame\ns' "$nl/"$'film\n.'$ext
    check_lossless "$nl/"$'film\n.'$ext <(raws "$nl/"$'frame\ns' 1 2 3 4)
  done
  cp "$examples/bouncing.anim" "$nl/"$'movie\n'
  film "$nl/"$'movie\n' "$nl/"$'movie\n.gif'
  [ "$(probe "$nl/"$'movie\n.gif' height)" = 220 ] || fail "the movie's film in a folder with a line end is not shaped"
  leftover=$(find "$nl" -name '.*')
  [ -z "$leftover" ] || fail "scratch files left: $leftover"
}

# Each way the program refuses to run: the status, its message on standard
# error, and no file made, changed or removed.
part_refusals() {
  mkdir "$scratch/refuse"
  cd "$scratch/refuse"
  make_movie m 7 5 plain 2 2 3 4
  make_movie gone 7 5 plain 2 2 3 4
  rm gone.0003.bmp
  make_movie unfinished 7 5 plain 2 2
  rm unfinished_ansq.txt
  make_movie odd 7 5 plain 2 2
  printf '   3     1     x\n' >>odd_ansq.txt
  # Durations that cannot be timed: far too long, the first that ffmpeg
  # would once have moved (30 hours and two ticks), one tick more than
  # the longest, and a total of more than 2^31 - 1 ticks.
  make_movie huge 7 5 plain 2 2 99999999999999999999
  make_movie beyond 7 5 plain 2 2 6480002
  make_movie over 7 5 plain 1000000 1000001
  # (The listing is read whole before any frame file is looked for.)
  for ((i = 1; i <= 2148; i++)); do listing_line plain $i 1000000; done >total_ansq.txt
  # A frame of another size, a BMP cut short, one of 8 bits a pixel, one
  # that is not a BMP, and a frame that is a folder.
  make_movie sized 7 5 plain 2 2 3
  make_bmp sized.0003.bmp /dev/null 8 5 3
  make_movie cut 7 5 plain 2 2 3
  head -c 70 cut.0001.bmp >cut.0002.bmp
  make_movie deep 7 5 plain 2 2
  printf '\x08' | dd of=deep.0002.bmp bs=1 seek=28 conv=notrunc status=none
  make_movie text 7 5 plain 2 2
  printf 'not a picture' >text.0002.bmp
  make_movie hole 7 5 plain 2 2
  rm hole.0002.bmp
  mkdir hole.0002.bmp
  rm ./*.raw.*
  mkdir folder one dir.mkv
  cp m_ansq.txt one/
  printf 'not a movie' >notmovie.anim
  printf 'older' >kept.mkv
  printf 'older' >kept.mp4
  printf 'older' >kept.gif
  printf 'older' >kept.png
  # A movie whose name is a film's, and names that lead to it, to the
  # listing and to a frame: the film would replace them.
  cp "$examples/bouncing.anim" self.mkv
  ln self.mkv hard.gif
  ln -s self.mkv soft.mp4
  ln -s m_ansq.txt listing.mkv
  ln m.0002.bmp frame.png

  # status | expected text on stderr | command (split on spaces)
  local refusals=(
    "1|unfinished_ansq.txt: no listing; the conversion did not finish|unfinished out.mkv"
    "1|gone.0003.bmp: missing frame file|gone out.mkv"
    "1|odd_ansq.txt: line 3 is not a listing line|odd out.gif"
    "1|huge_ansq.txt: line 3: a duration of more than 1000000 ticks cannot be timed exactly|huge kept.gif"
    "1|huge_ansq.txt: line 3: a duration of more than 1000000 ticks|huge kept.mkv"
    "1|huge_ansq.txt: line 3: a duration of more than 1000000 ticks|huge kept.png"
    "1|beyond_ansq.txt: line 3: a duration of more than 1000000 ticks|beyond kept.mkv"
    "1|beyond_ansq.txt: line 3: a duration of more than 1000000 ticks|beyond kept.mp4"
    "1|over_ansq.txt: line 2: a duration of more than 1000000 ticks|over kept.mp4"
    "1|total_ansq.txt: the durations add up to more than 2147483647 ticks|total kept.mkv"
    "1|sized.0003.bmp: 8 x 5 pixels, where the first frame has 7 x 5 (the frames of a film are all of one size)|sized kept.mkv"
    "1|sized.0003.bmp: 8 x 5 pixels, where the first frame has 7 x 5|sized kept.gif"
    "1|cut.0002.bmp: not a whole 24-bit BMP file: the file ends at byte 70, before the end of its pixels at byte 174|cut kept.mp4"
    "1|deep.0002.bmp: not a whole 24-bit BMP file: it has 8 bits a pixel, not 24|deep kept.png"
    "1|text.0002.bmp: not a whole 24-bit BMP file: it does not begin with BM|text kept.mkv"
    "1|hole.0002.bmp: is a folder, not a frame file|hole kept.gif"
    "2|self.mkv: is the movie self.mkv; give the film another name|self.mkv self.mkv"
    "2|self.mkv: is the movie self.mkv; give the film another name|--frames fr self.mkv self.mkv"
    "2|hard.gif: is the movie self.mkv|self.mkv hard.gif"
    "2|soft.mp4: is the movie self.mkv|self.mkv soft.mp4"
    "2|listing.mkv: is the listing m_ansq.txt; give the film another name|m listing.mkv"
    "2|frame.png: is the frame m.0002.bmp; give the film another name|m frame.png"
    "2|folder: is a folder, not a base name (BASE names BASE_ansq.txt|folder out.mkv"
    "2|one: is a folder, not a base name; for the frames of one/m_ansq.txt give one/m|one out.mkv"
    "2|m_ansq.txt: is the listing; give the base name m|m_ansq.txt out.mkv"
    "2|m.0002.bmp: is a frame; give the base name m|m.0002.bmp out.mkv"
    "1|notmovie.anim: neither a movie (it does not begin with FORM, a size and ANIM) nor a base name (there is no notmovie.anim_ansq.txt)|notmovie.anim out.mkv"
    "1|absent.anim: no such movie|absent.anim out.mkv"
    "1|notmovie.anim: not a movie (it does not begin with FORM, a size and ANIM)|--frames fr notmovie.anim"
    "1|m: no such movie|--frames fr m out.mkv"
    "1|m.0001.bmp: not a movie|--frames fr m.0001.bmp out.mkv"
    "1|nowhere/fr.0001.bmp: cannot write the frame: no such file or directory|--frames nowhere/fr self.mkv"
    "1|nowhere: no such directory|m nowhere/out.mkv"
    "1|dir.mkv: is a directory|m dir.mkv"
    "2|out.avi: unknown extension (use .mkv, .mp4, .gif, .png or .apng)|m out.avi"
    "2|0: the ticks per second must be a whole number|m out.mkv 0"
    "2|50.5: the ticks per second must be a whole number|m out.mkv 50.5"
    "2|1001: the ticks per second must be a whole number from 1 to 1000|--rate 1001 m out.mkv"
    "2|--rate and TICKS_PER_SECOND cannot be given together|--rate 50 m out.mkv 50"
    "2|--square and --aspect cannot be given together|--square --aspect 1:2 m out.mkv"
    "2|1:0: the pixel shape is two whole numbers from 1 to 9999|--aspect 1:0 m out.mkv"
    "2|10: the pixel shape is two whole numbers|--aspect 10 m out.mkv"
    "2|animj-frames-video: --sqaure: unknown option (see animj-frames-video --help)|--sqaure m out.mkv"
    "2|animj-frames-video: -q: unknown option (see animj-frames-video --help)|m out.mkv -q"
    "2|1001: the ticks per second must be a whole number from 1 to 1000|m out.mkv --rate 1001"
    "2|--square and --aspect cannot be given together|m --square out.mkv --aspect=1:2"
    "1|-m.anim: no such movie|-- -m.anim out.mkv"
    "2|Usage: animj-frames-video [OPTIONS] [--] SOURCE OUTPUT|m"
    "2|Usage: animj-frames-video [OPTIONS] [--] SOURCE OUTPUT|--aspect"
    "2|Usage: animj-frames-video [OPTIONS] [--] SOURCE OUTPUT|--rate"
  )
  sums_before=$(find . -type f -exec cksum {} + | LC_ALL=C sort)
  for entry in "${refusals[@]}"; do
    IFS='|' read -r want_status want_text args <<<"$entry"
    status=0
    # shellcheck disable=SC2086 # the table's words
    "$video" $args >stdout 2>stderr || status=$?
    [ "$status" = "$want_status" ] || fail "$args: status $status, not $want_status ($(cat stderr))"
    grep -qF -- "$want_text" stderr || fail "$args: stderr is '$(cat stderr)', not '$want_text'"
    [ "$want_status" = 2 ] && [ "${want_text#Usage}" != "$want_text" ] || [ "$(wc -l <stderr)" = 1 ] ||
      fail "$args: more than one line on stderr: $(cat stderr)"
    [ ! -s stdout ] || fail "$args: wrote to stdout: $(cat stdout)"
    rm stdout stderr
    [ "$(find . -type f -exec cksum {} + | LC_ALL=C sort)" = "$sums_before" ] ||
      fail "$args: a file was made, changed or removed: $(ls -A | head)"
    leftover=$(find . -name '.*' ! -name .)
    [ -z "$leftover" ] || fail "$args: scratch files left: $leftover"
  done
  [ "$(cat kept.mkv kept.mp4 kept.gif kept.png)" = olderolderolderolder ] || fail "a failed run replaced an older film"
  # -h, --help: the usage on stdout, status 0; --version, the project's;
  # anywhere on the command line, whatever else it holds, but not as an
  # option's value or after "--".
  local asked
  for asked in "-h" "--help" "-h m out.mkv" "m out.avi --help" "--sqaure --help" "--verify m f.mkv --help" \
    "--rate --rate --help m" "--version --help"; do
    # shellcheck disable=SC2086 # the case's words
    run $asked
    [ "$status" = 0 ] || fail "$asked: status $status"
    if [ "$asked" = "--version --help" ]; then
      grep -qx 'animj-frames-video (animj-frames) [0-9]*\.[0-9]*\.[0-9]*' "$scratch/stdout" || fail "$asked: $(cat "$scratch/stdout")"
    else
      grep -q '^Usage: animj-frames-video \[OPTIONS\] \[--\] SOURCE OUTPUT \[TICKS_PER_SECOND\]$' "$scratch/stdout" || fail "$asked: no usage on stdout"
    fi
    [ ! -s "$scratch/stderr" ] || fail "$asked: wrote to stderr"
  done
  for asked in "--version" "m out.mkv --version" "--square --version" "--frames x --version m"; do
    # shellcheck disable=SC2086 # the case's words
    run $asked
    [ "$status" = 0 ] || fail "$asked: status $status"
    grep -qx 'animj-frames-video (animj-frames) [0-9]*\.[0-9]*\.[0-9]*' "$scratch/stdout" || fail "$asked: $(cat "$scratch/stdout")"
    [ ! -s "$scratch/stderr" ] || fail "$asked: wrote to stderr"
  done
  # After "--", or as an option's value, it is a name like any other.
  run --result --help m out.avi
  [ "$status" = 2 ] && grep -qF 'out.avi: unknown extension' "$scratch/stderr" || fail "--result --help: status $status: $(cat "$scratch/stderr")"
  run m -- --help
  [ "$status" = 2 ] && grep -qF -- '--help: unknown extension' "$scratch/stderr" || fail "-- --help: status $status: $(cat "$scratch/stderr")"
  # --rate gives the ticks per second as the last name does.
  film --rate 50 m "$scratch/rate.mkv"
  [ "$(cat "$scratch/stdout")" = "$scratch/rate.mkv: 4 frames, 11 ticks at 50 a second" ] || fail "--rate 50: printed $(cat "$scratch/stdout")"
  # shellcheck disable=SC2046
  check_mkv "$scratch/rate.mkv" $(starts_us m_ansq.txt 50)
}

# The core's table of pixel shapes and tick rates, held by the films: the
# example movie with each case's page size, aspect bytes and CAMG word
# (none: the chunk renamed, so that the reader passes it by) gives a film
# whose sample aspect ratio is the case's shape, at the case's rate. Cases
# where the picture's own size decides are left to the core's test (the
# movie's picture is 320 by 200), and so are modes other than plain
# indexed colour.
part_shapes() {
  local dir=$scratch/shapes movie=$examples/bouncing.anim held=0
  mkdir "$dir"
  # The BMHD is at byte 24 and the CAMG chunk at 156 in this movie.
  [ "$(head -c 28 "$movie" | tail -c 4)" = BMHD ] && [ "$(head -c 160 "$movie" | tail -c 4)" = CAMG ] ||
    fail "bouncing.anim: the BMHD and CAMG are not where this test puts them"
  local name w h pw ph xa ya camg x y source rate rate_source
  while IFS=$'\t' read -r -u 3 name w h pw ph xa ya camg x y source rate rate_source; do
    case $name in '#'* | '') continue ;; esac
    if ((pw < 1 || pw > 32767 || ph < 1 || ph > 32767)) && [ "$w x $h" != "320 x 200" ]; then continue; fi
    if [ "$camg" != none ] && (((camg & 0x880) != 0)); then continue; fi
    patch_bmhd "$movie" "$dir/$name.anim" "$xa" "$ya" $(((pw + 65536) % 65536)) $(((ph + 65536) % 65536))
    if [ "$camg" = none ]; then
      printf 'XXXX' | dd of="$dir/$name.anim" bs=1 seek=156 conv=notrunc status=none
    else
      printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(((camg >> 24) & 255)) $(((camg >> 16) & 255)) $(((camg >> 8) & 255)) $((camg & 255)))" |
        dd of="$dir/$name.anim" bs=1 seek=164 conv=notrunc status=none
    fi
    film "$dir/$name.anim" "$dir/$name.mkv"
    [ "$(probe "$dir/$name.mkv" sample_aspect_ratio)" = "$x:$y" ] ||
      fail "$name: the film's pixels are $(probe "$dir/$name.mkv" sample_aspect_ratio), not $x:$y"
    grep -q " ticks at $rate a second\$" "$scratch/stdout" || fail "$name: $(cat "$scratch/stdout"), not at $rate a second"
    rm "$dir/$name.mkv"
    held=$((held + 1))
  done 3<"$shape_cases"
  ((held >= 20)) || fail "only $held of the shape cases held by films"
  # The movie's rate times its film: a PAL movie's ticks are fiftieths.
  patch_bmhd "$movie" "$dir/pal.anim" 0 0 320 256
  printf 'XXXX' | dd of="$dir/pal.anim" bs=1 seek=156 conv=notrunc status=none
  film "$dir/pal.anim" "$dir/pal.mp4"
  printf 'y\n' | "$program" "$movie" "$dir/b" >/dev/null
  # shellcheck disable=SC2046
  check_mp4 "$dir/pal.mp4" $(starts_us "$dir/b_ansq.txt" 50)
}

# Films that cannot be finished: the older film stays, the run fails with
# the system's reason, nothing is left behind.
part_faults() {
  local dir=$scratch/faults ext
  mkdir "$dir"
  cd "$dir"
  # Frames of noise, which no codec makes much smaller.
  ffmpeg -v error -f lavfi -i "nullsrc=s=96x64,geq=random(1)*255:random(3)*255:random(2)*255" \
    -frames:v 6 -start_number 1 n.%04d.bmp
  for i in 1 2 3 4 5 6; do listing_line plain $i 2 >>n_ansq.txt; done
  # shellcheck disable=SC2207
  local starts=($(starts_us n_ansq.txt 60))
  # shellcheck disable=SC2207
  local delays=($(gif_delays "${starts[@]}"))

  # refused FILM WHAT: the run failed with a message on FILM, which is still
  # the older film; no scratch file is left beside it.
  refused() {
    [ "$status" != 0 ] || fail "$2: status 0"
    grep -qF "$1:" "$scratch/stderr" || fail "$2: no message on $1: $(cat "$scratch/stderr")"
    [ "$(cat "$1")" = older ] || fail "$2: the older film was replaced"
    leftover=$(find "$(dirname "$1")" -mindepth 1 -name '.*')
    [ -z "$leftover" ] || fail "$2: scratch files left: $leftover"
  }
  # whole FILM: a film as the listing says.
  whole() {
    case $1 in
      *.mkv) check_mkv "$1" "${starts[@]}" ;;
      *.mp4) check_mp4 "$1" "${starts[@]}" ;;
      *.gif) check_gif "$1" "${delays[@]}" ;;
      *.png)
        check_apng "$1" 60 2 2 2 2 2 2
        check_lossless "$1" <(for i in 1 2 3 4 5 6; do ffmpeg -v error -i "n.000$i.bmp" -f rawvideo -pix_fmt bgr24 -; done) ;;
    esac
  }

  # A full disk, at every point of the film: on a tmpfs of many sizes,
  # each run either makes the whole film or fails with the system's reason
  # and keeps the older one. Mounting needs root; elsewhere this part is
  # skipped.
  mkdir disk
  if ! mount -t tmpfs -o size=1m tmpfs disk 2>/dev/null; then
    echo "check_video faults: skipped: no tmpfs could be mounted (not root?)"
    exit 77
  fi
  mounts+=("$dir/disk")
  declare -A sizes
  for ext in mkv mp4 gif png; do
    printf 'older' >disk/f.$ext
    film n disk/f.$ext
    whole disk/f.$ext
    sizes[$ext]=$(stat -c %s disk/f.$ext)
    rm disk/f.$ext
  done
  umount disk
  # The sizes: from a page to a little more than the film, in steps that
  # end the room in the header, the frames, the trailer and the index, and
  # last a room of the film and four pages more (the noise, and so the
  # films' sizes, differ with the number of ffmpeg's threads, so no step
  # of the list may be the one that fits).
  local size room failed=0 made=0
  for ext in mkv mp4 gif png; do
    for room in 1 2 3 4 6 8 12 16 24 32 48 64 96 128 fits; do
      if [ "$room" = fits ]; then
        size=$(((sizes[$ext] + 16384 + 4095) / 4096 * 4096))
      else
        size=$((room * 4096))
        ((size < sizes[$ext] + 16384)) || continue
      fi
      mount -t tmpfs -o size=$size tmpfs disk
      printf 'older' >disk/f.$ext
      run n disk/f.$ext
      if [ "$status" = 0 ]; then
        whole disk/f.$ext
        made=$((made + 1))
      else
        refused disk/f.$ext "a tmpfs of $size bytes, .$ext"
        grep -qF "No space left on device" "$scratch/stderr" ||
          grep -qF "no space left on device" "$scratch/stderr" ||
          fail "a tmpfs of $size bytes, .$ext: not the system's reason: $(cat "$scratch/stderr")"
        [ "$(wc -l <"$scratch/stderr")" = 1 ] || fail "a tmpfs of $size bytes, .$ext: more than one line: $(cat "$scratch/stderr")"
        failed=$((failed + 1))
      fi
      umount disk
    done
  done
  ((failed >= 8 && made >= 4)) || fail "the full disks gave $failed failed runs and $made films"
  # A folder where no file can be made: the system's reason.
  mount -t tmpfs -o ro,size=64k tmpfs disk
  run n disk/f.mkv
  [ "$status" = 1 ] || fail "a read-only folder: status $status"
  grep -qF "disk/f.mkv: cannot create the film's temporary file beside it: read-only file system; disk/f.mkv is left as it was" \
    "$scratch/stderr" || fail "a read-only folder: $(cat "$scratch/stderr")"
  umount disk
  echo "check_video faults: $failed runs on a full disk failed and kept the older film, $made made the whole film"

  # Standard output on a full device: the film's line is lost, so the run
  # fails and the film is not put in place.
  printf 'older' >full.mkv
  status=0
  "$video" n full.mkv >/dev/full 2>"$scratch/stderr" || status=$?
  refused full.mkv "standard output on a full device"
  # --frames alone: the frames are kept, the status says the line was lost.
  mkdir kept
  status=0
  "$video" --frames kept/b "$examples/bouncing.anim" >/dev/full 2>"$scratch/stderr" || status=$?
  [ "$status" = 1 ] || fail "--frames with standard output on a full device: status $status"
}

# A signal while the film is written: the temporary film goes, the older
# film stays, and the status is the signal's. The run is stopped once its
# temporary file is there (the test waits for that file, not for a time).
part_signals() {
  local dir=$scratch/signals signal pid number temporary
  mkdir "$dir"
  cd "$dir"
  ffmpeg -v error -f lavfi -i "nullsrc=s=320x200,geq=random(1)*255:random(3)*255:random(2)*255" \
    -frames:v 120 -start_number 1 n.%04d.bmp
  for ((i = 1; i <= 120; i++)); do listing_line plain $i 2 >>n_ansq.txt; done
  # Job control, so that the background run does not start with SIGINT
  # ignored, as a script's background jobs otherwise do.
  set -m
  for signal in TERM INT HUP; do
    mkdir "$signal"
    printf 'older' >"$signal/f.mp4"
    "$video" n "$signal/f.mp4" >/dev/null 2>"$scratch/stderr" &
    pid=$!
    temporary=
    while [ -z "$temporary" ] && kill -0 "$pid" 2>/dev/null; do
      temporary=$(find "$signal" -name '.f.mp4.*.tmp')
    done
    [ -n "$temporary" ] || fail "SIG$signal: the run ended before its temporary film was seen"
    kill -s "$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    number=$(kill -l "$signal")
    [ "$status" = $((128 + number)) ] || fail "SIG$signal: status $status, not $((128 + number))"
    [ "$(cat "$signal/f.mp4")" = older ] || fail "SIG$signal: the older film was replaced"
    [ "$(ls -A "$signal")" = f.mp4 ] || fail "SIG$signal: files left: $(ls -A "$signal")"
  done
  set +m

  # The final name made a directory while the film is written: the film
  # does not go into it, the run fails with the system's reason, and the
  # temporary film goes.
  mkdir folder
  printf 'older' >folder/d.mp4
  "$video" n folder/d.mp4 >/dev/null 2>"$scratch/stderr" &
  pid=$!
  temporary=
  while [ -z "$temporary" ] && kill -0 "$pid" 2>/dev/null; do
    temporary=$(find folder -name '.d.mp4.*.tmp')
  done
  [ -n "$temporary" ] || fail "a directory by the film's name: the run ended before its temporary film was seen"
  rm folder/d.mp4
  mkdir folder/d.mp4
  status=0
  wait "$pid" || status=$?
  [ "$status" = 1 ] || fail "a directory by the film's name: status $status ($(cat "$scratch/stderr"))"
  grep -qF "folder/d.mp4: cannot rename the film into place: is a directory; folder/d.mp4 is left as it was" \
    "$scratch/stderr" || fail "a directory by the film's name: $(cat "$scratch/stderr")"
  [ -d folder/d.mp4 ] && [ -z "$(ls -A folder/d.mp4)" ] || fail "the film went into the directory: $(ls -A folder/d.mp4)"
  [ "$(ls -A folder)" = d.mp4 ] || fail "a directory by the film's name: files left: $(ls -A folder)"
}

# Every picture size a lossless film is made at decodes to the BMP files,
# pixel for pixel: FFV1 cuts a picture into slices, and slices of one row
# or column (or a picture of one) are where it is not exact, so the sizes
# are those about the slices' edges, one and two pixels either way, and
# some wide and tall ones; 13 frames make two groups of pictures, encoded
# side by side.
part_sizes() {
  local dir=$scratch/sizes size w h ext numbers
  mkdir "$dir"
  local pictures=(1x1 1x8 8x1 2x2 3x8 4x8 7x3 8x2 8x3 2x64 64x2 5x5 8x8 9x7 16x6 64x64
    320x2 320x3 353x3 640x2 640x4 700x5 1000x1 3x600)
  for size in "${pictures[@]}"; do
    w=${size%x*} h=${size#*x}
    mapfile -t numbers < <(seq 1 13)
    ((w * h <= 4096)) || numbers=(1 2 3)
    # shellcheck disable=SC2046 # the durations, one word each
    make_movie "$dir/$size" "$w" "$h" plain $(for i in "${numbers[@]}"; do echo $((i % 3 + 1)); done)
    for ext in mkv png; do
      film --square "$dir/$size" "$dir/$size.$ext"
      check_lossless "$dir/$size.$ext" <(raws "$dir/$size" "${numbers[@]}")
    done
  done
  # A lossless picture of more pixels than one encoder's packet can hold
  # (4000 x 4000: FFV1 asks for room for its worst case, 148 bytes a
  # pixel, in an int) is refused in one line, status 1, before any buffer
  # of that size is taken, with nothing left beside the film's name; the
  # other kinds take it.
  local big=$dir/big body=$((4000 * 3 * 4000))
  printf "BM$(le $((54 + body)) 4)$(le 0 4)$(le 54 4)$(le 40 4)$(le 4000 4)$(le 4000 4)$(le 1 2)$(le 24 2)$(le 0 4)$(le $body 4)$(le 2835 4)$(le 2835 4)$(le 0 4)$(le 0 4)" >"$big.0001.bmp"
  head -c "$body" /dev/zero >>"$big.0001.bmp"
  listing_line plain 1 1 >"${big}_ansq.txt"
  mkdir "$dir/out"
  # Within 1 GiB of address space, where the encoder's buffer alone would
  # be 2 (a sanitizer's build, which reserves more for its shadow, runs
  # without the limit).
  status=0
  (ulimit -v 1048576 && exec "$video" --square "$big" "$dir/out/big.mkv") >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
  grep -q ReserveShadowMemoryRange "$scratch/stderr" && run --square "$big" "$dir/out/big.mkv"
  [ "$status" = 1 ] || fail "4000 x 4000 .mkv: status $status: $(cat "$scratch/stderr")"
  [ "$(cat "$scratch/stderr")" = "animj-frames-video: $dir/out/big.mkv: a film of 4000 x 4000 pixels is more than the ffv1 encoder holds (at most 14509913 pixels a picture); $dir/out/big.mkv is left as it was" ] ||
    fail "4000 x 4000 .mkv: $(cat "$scratch/stderr")"
  [ -z "$(ls -A "$dir/out")" ] || fail "4000 x 4000 .mkv: left $(ls -A "$dir/out")"
  rm -f "$big.0001.bmp"
}

# A lossless film's stream, packet for packet, is the one ffmpeg makes
# from the converter's frames with the same settings (FFV1 version 3 in 12
# slices at 320 x 200): the film maker encodes its groups of pictures side by side, so
# a movie of many groups and a short last one shows them put back in
# order. Also on one processor, where the lanes share it.
part_stream() {
  local dir=$scratch/stream cpus
  mkdir "$dir"
  "$make_movie" coherent-320x200 125 "$dir/m.anim" >/dev/null
  printf 'y\n' | "$program" "$dir/m.anim" "$dir/f" >/dev/null
  ffmpeg -v error -nostdin -framerate 60 -start_number 1 -i "$dir/f.%04d.bmp" \
    -c:v ffv1 -level 3 -slices 12 -pix_fmt bgr0 -f matroska "$dir/ffmpeg.mkv"
  packets() { ffmpeg -v error -i "$1" -c copy -f framemd5 - | awk -F', *' '!/^#/ { print $NF }'; }
  packets "$dir/ffmpeg.mkv" >"$dir/ffmpeg.sums"
  [ "$(wc -l <"$dir/ffmpeg.sums")" = 125 ] || fail "ffmpeg's own film holds $(wc -l <"$dir/ffmpeg.sums") frames, not 125"
  for cpus in all 1; do
    if [ "$cpus" = all ]; then
      film --square "$dir/m.anim" "$dir/film.mkv"
    else
      command -v taskset >/dev/null || continue
      run() { status=0; taskset -c 0 "$video" "$@" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?; }
      film --square "$dir/m.anim" "$dir/film.mkv"
    fi
    packets "$dir/film.mkv" | cmp -s - "$dir/ffmpeg.sums" ||
      fail "on $cpus processors: the film's packets are not those of ffmpeg's own encoding of the frames"
  done
  # A picture too low for slices of two rows is FFV1 version 1, one slice:
  # its groups side by side give ffmpeg's stream too.
  run() { status=0; "$video" "$@" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?; }
  # shellcheck disable=SC2046 # the durations, one word each
  make_movie "$dir/low" 640 2 plain $(seq 1 27)
  ffmpeg -v error -nostdin -framerate 60 -start_number 1 -i "$dir/low.%04d.bmp" \
    -c:v ffv1 -level 1 -pix_fmt bgr0 -f matroska "$dir/low-ffmpeg.mkv"
  film --square "$dir/low" "$dir/low.mkv"
  packets "$dir/low.mkv" | cmp -s - <(packets "$dir/low-ffmpeg.mkv") ||
    fail "640 x 2: the film's packets are not those of ffmpeg's own encoding of the frames at level 1"
}

"part_$part"
echo "check_video $part: all films as their listings say"
