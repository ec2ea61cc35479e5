#!/usr/bin/env bash
# Runs the batch recipe of the manual page's EXAMPLES exactly as a reader
# sees it rendered, on movies whose names would trip up a shell, and checks
# every folder of frames against a direct conversion of the same movie.
#   check_batch_recipe.sh <program> <manual page>
set -euo pipefail
program=$(realpath "$1")
page=$(realpath "$2")
examples=$(dirname "$page")/../examples

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_batch_recipe: $*"; exit 1; }

# The recipe as rendered: from the line that starts with "find movies" to
# the blank line that ends the example, without the page's indentation.
groff -man -Tutf8 -P-cbou "$page" >"$scratch/page.txt"
awk '
  /^ *find movies / { on = 1 }
  on && /^ *$/ { exit }
  on { print }
' "$scratch/page.txt" >"$scratch/indented.txt"
[ -s "$scratch/indented.txt" ] || fail "no recipe starting with 'find movies' in $page"
indent=$(awk '{ match($0, /^ */); if (NR == 1 || RLENGTH < n) n = RLENGTH } END { print n }' "$scratch/indented.txt")
cut -c"$((indent + 1))"- "$scratch/indented.txt" >"$scratch/recipe.sh"
# Typographic quotes or hyphens would not survive a copy into a shell.
LC_ALL=C grep -q '[^ -~]' "$scratch/recipe.sh" && fail "the rendered recipe is not plain ASCII:
$(cat "$scratch/recipe.sh")"
grep -q 'animj-frames' "$scratch/recipe.sh" || fail "the recipe does not run animj-frames"
# Some systems' groff keeps a bare - or ' of the source ASCII and others
# do not, so the source must spell them \- and \(aq whatever renders here.
source_lines=$(awk '/^\.EX/ { block = "" } { block = block $0 "\n" } /^\.EE/ && block ~ /\nfind movies / { printf "%s", block }' "$page")
bare=$(printf '%s\n' "$source_lines" | grep -E "(^|[^\\])-|['\`^~]" || true)
[ -z "$bare" ] || fail "a bare - ' \` ^ or ~ in the recipe's source, which may render as another character:
$bare"

# The program under test is the animj-frames first on PATH; the recipe
# itself is not changed.
mkdir "$scratch/bin"
ln -s "$program" "$scratch/bin/animj-frames"

# Movie name -> the example it is a copy of.
declare -A source=(
  ["rock 'n' roll"]=bouncing
  ["two  spaced  words"]=halfbrite
  ['x$(id -u)']=hamsweep
  ['x$(touch injected)']=bouncing
  ['-dash']=halfbrite
)
work=$scratch/work
mkdir -p "$work/movies/old"
for name in "${!source[@]}"; do
  cp "$examples/${source[$name]}.anim" "$work/movies/$name.anim"
done
printf 'junk' >"$work/movies/old/broken.anim"

# Each example converted directly, for comparison.
for example in bouncing halfbrite hamsweep; do
  mkdir -p "$scratch/direct/$example"
  printf 'y\n' | "$program" "$examples/$example.anim" "$scratch/direct/$example/f" >/dev/null
done

status=0
(cd "$work" && PATH="$scratch/bin:$PATH" sh "$scratch/recipe.sh") >"$scratch/out.txt" 2>"$scratch/err.txt" || status=$?

[ "$status" -ne 0 ] || fail "status 0 although one movie is broken"
[ "$(cat "$scratch/out.txt")" = "failed: movies/old/broken.anim" ] ||
  fail "expected only the line 'failed: movies/old/broken.anim', got:
$(cat "$scratch/out.txt")"
[ ! -s "$scratch/err.txt" ] || fail "unexpected standard error: $(cat "$scratch/err.txt")"

# No name was run as a command: nothing was created outside frames/, and
# no folder carries an expanded name.
[ "$(cd "$work" && ls -A)" = "$(printf 'frames\nmovies')" ] || fail "side effect in the work folder: $(ls -A "$work")"
expected=$(printf '%s\n' "${!source[@]}" broken | LC_ALL=C sort)
[ "$(cd "$work/frames" && ls -A | LC_ALL=C sort)" = "$expected" ] ||
  fail "folders under frames/: $(ls -A "$work/frames")"

for name in "${!source[@]}"; do
  folder=$work/frames/$name
  direct=$scratch/direct/${source[$name]}
  count=$(find "$direct" -name 'f.*.bmp' | wc -l)
  [ "$count" -gt 1 ] || fail "direct conversion of ${source[$name]} made $count frames"
  [ "$(find "$folder" -type f | wc -l)" -eq "$((count + 1))" ] ||
    fail "'$name': expected $count frames and a listing, found: $(ls -A "$folder")"
  for ((k = 1; k <= count; ++k)); do
    frame=$(printf '%04d' "$k")
    cmp -s "$folder/$name.$frame.bmp" "$direct/f.$frame.bmp" || fail "'$name': frame $k differs or is missing"
  done
  cmp -s "$folder/${name}_ansq.txt" "$direct/f_ansq.txt" || fail "'$name': listing differs or is missing"
done
[ -z "$(ls -A "$work/frames/broken")" ] || fail "files for the broken movie: $(ls -A "$work/frames/broken")"
