#!/usr/bin/env bash
# Makes the Windows download of this build with cpack and checks it as a
# user gets it: the .zip's files, the four .exe files in it stripped, the
# converter's carrying the project's version in its version resource, and
# the two texts with CR LF line ends; the web page as one file, as built,
# when it has been built (make web; when not, that is said and not checked),
# and README.txt sending the user to it.
#   check_windows_zip.sh <cpack> <CPackConfig.cmake> <version> <web page> <examples dir>
# Needs cmake -E tar, mingw-w64's objdump and icoutils' wrestool.
set -euo pipefail
cpack=$1 config=$2 version=$3 built_page=$4 examples=$5
top=animj-frames-$version-windows-x86_64
fail() { echo "check_windows_zip: $*"; exit 1; }
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || fail "$objdump is not installed (binutils-mingw-w64-x86-64)"
command -v wrestool >/dev/null || fail "wrestool is not installed (icoutils)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$cpack" --config "$config" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$scratch/cpack.log")"
zip=$scratch/out/$top.zip
[ -f "$zip" ] || fail "no $top.zip: $(ls "$scratch/out")"
files=$(cmake -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')
want="$top/LICENSE.txt $top/README.txt $top/animj-frames-batch.exe $top/animj-frames-info.exe $top/animj-frames-salvage.exe $top/animj-frames.exe "
if [ -f "$built_page" ]; then
  want="$top/LICENSE.txt $top/README.txt $top/animj-frames-$version.html $top/animj-frames-batch.exe $top/animj-frames-info.exe $top/animj-frames-salvage.exe $top/animj-frames.exe "
fi
want="$want$top/examples/bouncing.anim $top/examples/halfbrite.anim $top/examples/hamsweep.anim "
if [ ! -f "$built_page" ]; then
  echo "check_windows_zip: the web page has not been built ($built_page): the .zip is not checked for it"
fi
[ "$files" = "$want" ] || fail "the .zip holds \"$files\", not \"$want\""
(cd "$scratch" && cmake -E tar xf "$zip")
exe=$scratch/$top/animj-frames.exe
if [ -f "$built_page" ]; then
  cmp -s "$built_page" "$scratch/$top/animj-frames-$version.html" || fail "the .zip's web page is not the one built"
fi

# Stripped: no symbol table, no debug sections.
for program in "$exe" "$scratch/$top/animj-frames-info.exe" "$scratch/$top/animj-frames-batch.exe" \
  "$scratch/$top/animj-frames-salvage.exe"; do
  name=$(basename "$program")
  sections=$("$objdump" -h "$program" | awk '$2 ~ /^\.debug/ { print $2 }' | tr '\n' ' ')
  [ -z "$sections" ] || fail "$name has debug sections: $sections"
  "$objdump" -t "$program" | grep -q 'SYMBOL TABLE' && ! "$objdump" -t "$program" | grep -q '^\[' ||
    fail "$name keeps its symbol table"
done

# The version resource (type 16): the fixed file and product versions,
# and the strings Explorer shows.
wrestool --type=16 -x --raw "$exe" >"$scratch/version.res" 2>/dev/null || true
[ -s "$scratch/version.res" ] || fail "the .exe has no version resource"
IFS=. read -r major minor patch <<<"$version"
# VS_FIXEDFILEINFO: the signature 0xFEEF04BD, then the struct version, then
# the file version (major<<16|minor, patch<<16|0) and the product version.
fixed=$(od -An -v -tx1 "$scratch/version.res" | tr -d ' \n' | grep -o 'bd04effe.\{56\}' | sed -n 1p)
[ -n "$fixed" ] || fail "the version resource has no fixed file information"
le32() { printf '%02x%02x%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
want_versions=$(le32 $((minor | major << 16)))$(le32 $((patch << 16)))
[ "${fixed:16:16}" = "$want_versions" ] || fail "the file version is not $version.0 (${fixed:16:16})"
[ "${fixed:32:16}" = "$want_versions" ] || fail "the product version is not $version.0 (${fixed:32:16})"
strings=$(iconv -f UTF-16LE -t UTF-8 "$scratch/version.res" 2>/dev/null | tr '\0' '\n' || true)
for wanted in ProductName animj-frames FileVersion "$version" ProductVersion FileDescription; do
  grep -qF "$wanted" <<<"$strings" || fail "the version resource has no string \"$wanted\""
done

# The texts: every line ends in CR LF.
for text in README.txt LICENSE.txt; do
  file=$scratch/$top/$text
  [ -s "$file" ] || fail "$text is empty"
  if perl -ne 'exit 1 if !/\r\n\z/' "$file"; then :; else fail "$text has a line without CR LF"; fi
done
grep -q "animj-frames $version" "$scratch/$top/README.txt" || fail "README.txt does not name version $version"
grep -q "animj-frames-info.exe --frames" "$scratch/$top/README.txt" || fail "README.txt does not tell of animj-frames-info.exe"
grep -q "double-click animj-frames-$version.html" "$scratch/$top/README.txt" || fail "README.txt does not send the user to the web page"
grep -q "animj-frames-batch.exe examples out" "$scratch/$top/README.txt" || fail "README.txt does not give animj-frames-batch.exe for a folder"
# Every example movie README.txt names is in the .zip, as the examples
# folder beside it, and it names one at least.
named=$(grep -oE 'examples\\[a-z]+\.anim' "$scratch/$top/README.txt" | LC_ALL=C sort -u)
[ -n "$named" ] || fail "README.txt names no example movie"
for movie in $named; do
  cmp -s "$scratch/$top/${movie/\\//}" "$examples/${movie#examples\\}" ||
    fail "README.txt names $movie, which the .zip does not hold as the source's"
done
grep -q "animj-frames-salvage.exe C:\\\\movies" "$scratch/$top/README.txt" || fail "README.txt does not give animj-frames-salvage.exe for a damaged movie"
echo "check_windows_zip: $(basename "$zip") as it should be"
