#!/usr/bin/env bash
# Makes the packages of this build with cpack, then checks the .deb: its
# fields, every file in it with its mode, the manual pages gzipped without
# a name or time stamp, the programs run from an unpacked root, and no
# lintian errors; and the .tar.gz's files.
# The packaged program also runs on the first x86-64 processors (under
# qemu-user, where it is installed) and writes the same bytes there. The
# web page as one file is in both packages, as built, when it has been
# built (make web); when not, that is said and not checked.
# The film maker, where it was built, is in a .deb of its own, which alone
# depends on FFmpeg's libraries; the thumbnailer, where it was built, is in
# the converter's, with the desktop's type of a movie and its entry; the
# Python package, where it was built (it is when this build has the
# target), in python3-animj-frames.
#   check_package.sh <cpack> <CPackConfig.cmake> <version> <examples dir> <yes|no: older processors> <web page>
#                    <yes|no: the film maker built> <yes|no: the thumbnailer built>
# Exits 77 (skipped) where dpkg-deb is not installed.
set -euo pipefail
cpack=$1 config=$2 version=$3 examples=$(cd "$4" && pwd) older_processors=$5 built_page=$6 with_video=$7 with_thumbnail=$8
command -v dpkg-deb >/dev/null || { echo "check_package: skipped: dpkg-deb is not installed"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_package: $*"; exit 1; }

"$cpack" --config "$config" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$scratch/cpack.log")"
arch=$(dpkg --print-architecture)
deb=$scratch/out/animj-frames_${version}_$arch.deb
video_deb=$scratch/out/animj-frames-video_${version}_$arch.deb
tgz=$scratch/out/animj-frames-$version-Linux.tar.gz
[ -f "$deb" ] || fail "no $deb: $(ls "$scratch/out")"
if [ "$with_video" = yes ]; then
  [ -f "$video_deb" ] || fail "no $video_deb: $(ls "$scratch/out")"
else
  [ ! -e "$video_deb" ] || fail "$video_deb made without the film maker"
  echo "check_package: the film maker was not built: its .deb is not checked"
fi
[ -f "$tgz" ] || fail "no $tgz: $(ls "$scratch/out")"
python_deb=$scratch/out/python3-animj-frames_${version}_$arch.deb
python_site=
if [ -f "$python_deb" ]; then
  python_site=usr/lib/python3/dist-packages/animj_frames
else
  echo "check_package: the Python package was not built: its .deb is not checked"
fi

# The fields a Debian package must have, and the project's version.
for field in Package=animj-frames Version="$version" Architecture="$arch" Section=graphics \
  Priority=optional Maintainer= Description= Depends=; do
  name=${field%%=*} want=${field#*=}
  got=$(dpkg-deb -f "$deb" "$name")
  [ -n "$got" ] || fail "the .deb has no $name field"
  [ -z "$want" ] || [ "$got" = "$want" ] || fail "the .deb's $name is $got, not $want"
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends does not name libc6"
# The converter's package needs no FFmpeg library; the film maker's does.
! dpkg-deb -f "$deb" Depends | grep -q 'libav\|libsw' || fail "the converter's .deb depends on FFmpeg: $(dpkg-deb -f "$deb" Depends)"
for field in Package=animj-frames-video Version="$version" Architecture="$arch" Maintainer= Description= Depends=; do
  [ "$with_video" = yes ] || break
  name=${field%%=*} want=${field#*=}
  got=$(dpkg-deb -f "$video_deb" "$name")
  [ -n "$got" ] || fail "the film maker's .deb has no $name field"
  [ -z "$want" ] || [ "$got" = "$want" ] || fail "the film maker's .deb's $name is $got, not $want"
done
# Each package says in its summary (its description's first line) what it
# alone holds.
if [ "$with_video" = yes ]; then
  summary=$(dpkg-deb -f "$deb" Description | sed -n 1p)
  video_summary=$(dpkg-deb -f "$video_deb" Description | sed -n 1p)
  [ "$summary" != "$video_summary" ] || fail "both .deb files have the summary \"$summary\""
fi
# The Python package: its own summary, Debian's python3, numpy and Pillow.
if [ -n "$python_site" ]; then
  for field in Package=python3-animj-frames Version="$version" Architecture="$arch" Section=python Maintainer= Depends=; do
    name=${field%%=*} want=${field#*=}
    got=$(dpkg-deb -f "$python_deb" "$name")
    [ -n "$got" ] || fail "the Python .deb has no $name field"
    [ -z "$want" ] || [ "$got" = "$want" ] || fail "the Python .deb's $name is $got, not $want"
  done
  for package in 'python3 (>= 3' python3-numpy python3-pil libc6; do
    dpkg-deb -f "$python_deb" Depends | grep -qF "$package" || fail "the Python .deb does not depend on $package"
  done
  summary=$(dpkg-deb -f "$python_deb" Description | sed -n 1p)
  [ "$summary" != "$(dpkg-deb -f "$deb" Description | sed -n 1p)" ] || fail "the Python .deb has the converter's summary"
fi
for library in libavformat libavcodec libswscale libavutil; do
  [ "$with_video" = yes ] || break
  dpkg-deb -f "$video_deb" Depends | grep -q "$library" || fail "the film maker's .deb does not depend on $library"
done

# Every file with its mode and owner; directories 0755.
doc=./usr/share/doc/animj-frames
expected="-rwxr-xr-x root/root ./usr/bin/animj-frames
-rwxr-xr-x root/root ./usr/bin/animj-frames-batch
-rwxr-xr-x root/root ./usr/bin/animj-frames-info
-rwxr-xr-x root/root ./usr/bin/animj-frames-salvage
-rw-r--r-- root/root $doc/NEWS.md
-rw-r--r-- root/root $doc/README.md
-rw-r--r-- root/root $doc/changelog.gz
-rw-r--r-- root/root $doc/copyright
-rw-r--r-- root/root $doc/examples/bouncing.anim
-rw-r--r-- root/root $doc/examples/halfbrite.anim
-rw-r--r-- root/root $doc/examples/hamsweep.anim
-rw-r--r-- root/root ./usr/share/man/man1/animj-frames-batch.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/animj-frames-info.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/animj-frames-salvage.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/animj-frames.1.gz
-rw-r--r-- root/root ./usr/share/mime/packages/animj-frames.xml"
if [ "$with_thumbnail" = yes ]; then
  expected="$expected
-rwxr-xr-x root/root ./usr/bin/animj-frames-thumbnail
-rw-r--r-- root/root ./usr/share/man/man1/animj-frames-thumbnail.1.gz
-rw-r--r-- root/root ./usr/share/thumbnailers/animj-frames.thumbnailer"
else
  echo "check_package: the thumbnailer was not built: the packages are not checked for it"
fi
page=share/animj-frames/animj-frames-$version.html
if [ -f "$built_page" ]; then
  expected="$expected
-rw-r--r-- root/root ./usr/$page"
else
  echo "check_package: the web page has not been built ($built_page): the packages are not checked for it"
fi
dpkg-deb --contents "$deb" >"$scratch/contents"
files=$(awk '$1 !~ /^d/ { print $1, $2, $6 }' "$scratch/contents" | LC_ALL=C sort -k3)
expected=$(printf '%s\n' "$expected" | LC_ALL=C sort -k3)
[ "$files" = "$expected" ] || fail "the .deb holds
$files
and not
$expected"
dirs=$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' "$scratch/contents")
[ -z "$dirs" ] || fail "directories not 0755 root: $dirs"
video_doc=./usr/share/doc/animj-frames-video
expected_video="-rwxr-xr-x root/root ./usr/bin/animj-frames-video
-rw-r--r-- root/root $video_doc/changelog.gz
-rw-r--r-- root/root $video_doc/copyright
-rw-r--r-- root/root ./usr/share/man/man1/animj-frames-video.1.gz"
if [ "$with_video" = yes ]; then
  files=$(dpkg-deb --contents "$video_deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | LC_ALL=C sort -k3)
  [ "$files" = "$expected_video" ] || fail "the film maker's .deb holds
$files
and not
$expected_video"
fi

if [ -n "$python_site" ]; then
  suffix=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
  python_doc=./usr/share/doc/python3-animj-frames
  expected_python="-rw-r--r-- root/root ./$python_site/__init__.py
-rw-r--r-- root/root ./$python_site/_core$suffix
-rw-r--r-- root/root ./$python_site/pillow.py
-rw-r--r-- root/root $python_doc/changelog.gz
-rw-r--r-- root/root $python_doc/copyright
-rw-r--r-- root/root $python_doc/python.md"
  files=$(dpkg-deb --contents "$python_deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | LC_ALL=C sort -k3)
  [ "$files" = "$(LC_ALL=C sort -k3 <<<"$expected_python")" ] || fail "the Python .deb holds
$files
and not
$expected_python"
fi

# Unpacked into a scratch root: the programs run from there, and the pages
# and changelog are gzip files with no name and no time stamp (-9n).
dpkg -x "$deb" "$scratch/root"
if [ "$with_video" = yes ]; then dpkg -x "$video_deb" "$scratch/root"; else video_deb=; fi
if [ -n "$python_site" ]; then
  dpkg -x "$python_deb" "$scratch/root"
  frames=$(PYTHONPATH="$scratch/root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import sys, animj_frames
print(len(animj_frames.open(sys.argv[1])))' "$examples/bouncing.anim") || fail "the unpacked Python package does not open bouncing.anim"
  [ "$frames" = 24 ] || fail "the unpacked Python package gives $frames frames of bouncing.anim, not 24"
else
  python_deb=
fi
status=0
"$scratch/root/usr/bin/animj-frames" >"$scratch/usage" 2>&1 || status=$?
[ $status = 0 ] || fail "the unpacked animj-frames: status $status"
grep -q 'animj-frames' "$scratch/usage" || fail "the unpacked animj-frames shows no usage text: $(cat "$scratch/usage")"
grep -qaF "@(#)animj-frames $version" "$scratch/root/usr/bin/animj-frames" ||
  fail "the packaged animj-frames does not carry its version"
if [ "$with_video" = yes ]; then
  "$scratch/root/usr/bin/animj-frames-video" -h >"$scratch/usage" || fail "the unpacked animj-frames-video -h: status $?"
  grep -q '^Usage: animj-frames-video' "$scratch/usage" || fail "the unpacked animj-frames-video shows no usage text"
  grep -qaF "@(#)animj-frames-video $version" "$scratch/root/usr/bin/animj-frames-video" ||
    fail "the packaged animj-frames-video does not carry its version"
fi
if [ "$with_thumbnail" = yes ]; then
  thumbnail=$scratch/root/usr/bin/animj-frames-thumbnail
  "$thumbnail" -s 64 "$examples/hamsweep.anim" "$scratch/thumbnail.png" ||
    fail "the unpacked animj-frames-thumbnail on hamsweep.anim: status $?"
  [ "$(od -An -tx1 -N 8 "$scratch/thumbnail.png" | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the unpacked animj-frames-thumbnail wrote no PNG file"
  grep -qaF "@(#)animj-frames-thumbnail $version" "$thumbnail" ||
    fail "the packaged animj-frames-thumbnail does not carry its version"
fi
"$scratch/root/usr/bin/animj-frames-batch" -h >"$scratch/usage" || fail "the unpacked animj-frames-batch -h: status $?"
grep -q '^Usage: animj-frames-batch' "$scratch/usage" || fail "the unpacked animj-frames-batch shows no usage text"
info=$scratch/root/usr/bin/animj-frames-info
"$info" --help >"$scratch/usage" || fail "the unpacked animj-frames-info --help: status $?"
grep -q '^Usage: animj-frames-info' "$scratch/usage" || fail "the unpacked animj-frames-info shows no usage text"
grep -qaF "@(#)animj-frames-info $version" "$info" || fail "the packaged animj-frames-info does not carry its version"
"$info" "$examples/bouncing.anim" >"$scratch/info" || fail "the unpacked animj-frames-info on bouncing.anim: status $?"
grep -q '^  "loaded": true,$' "$scratch/info" || fail "the unpacked animj-frames-info did not load bouncing.anim: $(cat "$scratch/info")"
for gz in "$scratch/root/usr/share/man/man1/"*.gz "$scratch/root/${doc#./}/changelog.gz"; do
  gzip -t "$gz" || fail "$gz is not a gzip file"
  header=$(od -An -v -tx1 -N 8 "$gz" | tr -d ' \n')
  [ "$header" = 1f8b080000000000 ] || fail "$gz: gzip header $header has a name or a time stamp"
done
if [ -f "$built_page" ]; then
  cmp -s "$built_page" "$scratch/root/usr/$page" || fail "the packaged $page is not the one built"
fi
zcat "$scratch/root/usr/share/man/man1/animj-frames.1.gz" | grep -q "^\.TH ANIMJ-FRAMES 1 .* \"animj-frames $version\"" ||
  fail "the installed animj-frames.1 is not of version $version"
zcat "$scratch/root/${doc#./}/changelog.gz" | sed -n 1p | grep -q "^animj-frames ($version) " ||
  fail "the changelog does not start with version $version"

# The baseline processor: the package runs on every x86-64, the vector path
# where the processor has it (a Core 2, "Conroe": SSSE3 but no SSE4) and
# the plain one where it has not (qemu's "qemu64": no SSSE3), with the same
# bytes as natively.
if [ "$older_processors" = yes ] && [ "$arch" = amd64 ] && command -v qemu-x86_64 >/dev/null; then
  program=$scratch/root/usr/bin/animj-frames
  for movie in "$examples"/*.anim; do
    name=$(basename "$movie" .anim)
    mkdir -p "$scratch/cpu/native/$name"
    (cd "$scratch/cpu/native/$name" && printf 'y\n' | "$program" "$movie" f >console) ||
      fail "$name: the packaged program failed natively"
    for cpu in Conroe qemu64; do
      mkdir -p "$scratch/cpu/$cpu/$name"
      status=0
      (cd "$scratch/cpu/$cpu/$name" && printf 'y\n' | qemu-x86_64 -cpu "$cpu" "$program" "$movie" f >console) ||
        status=$?
      [ $status = 0 ] || fail "$name: the packaged program on a $cpu processor: status $status"
      diff -r "$scratch/cpu/native/$name" "$scratch/cpu/$cpu/$name" >/dev/null ||
        fail "$name: the packaged program writes other bytes on a $cpu processor"
    done
  done
  echo "check_package: the examples' bytes are the same on Conroe and qemu64 processors"
else
  echo "check_package: the older processors not tried (a sanitizer build, not amd64, or no qemu-x86_64)"
fi

# lintian: no errors. Its warnings and notes are shown, not failed on,
# but for the notes of a misspelt word in a program, a section a package
# leaves out, and an empty folder, which the build gives none of.
if command -v lintian >/dev/null; then
  lintian --info --fail-on error "$deb" ${video_deb:+"$video_deb"} ${python_deb:+"$python_deb"} >"$scratch/lintian" 2>&1 ||
    fail "lintian: $(cat "$scratch/lintian")"
  cat "$scratch/lintian"
  ! grep -E 'spelling-error-in-binary|binary-has-unneeded-section|package-contains-empty-directory' "$scratch/lintian" ||
    fail "lintian's notes above are of the build's own making"
else
  echo "check_package: lintian is not installed; not run"
fi

# The .tar.gz: the same programs, pages and documents under one directory.
top=animj-frames-$version-Linux
tgz_page=
if [ -f "$built_page" ]; then tgz_page=$top/$page; fi
listing=$(tar -tzf "$tgz" | grep -v '/$' | LC_ALL=C sort)
video_files=()
thumbnail_files=()
if [ "$with_thumbnail" = yes ]; then
  thumbnail_files=("$top/bin/animj-frames-thumbnail" "$top/share/man/man1/animj-frames-thumbnail.1.gz"
    "$top/share/thumbnailers/animj-frames.thumbnailer")
fi
if [ "$with_video" = yes ]; then
  video_files=("$top/bin/animj-frames-video" "$top/share/doc/animj-frames-video/changelog.gz"
    "$top/share/doc/animj-frames-video/copyright" "$top/share/man/man1/animj-frames-video.1.gz")
fi
python_files=()
if [ -n "$python_site" ]; then
  tgz_site=$top/$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_path("platlib", "posix_local" if "deb_system" in sysconfig.get_scheme_names() else "posix_prefix", vars={"base": "/@", "platbase": "/@"}).replace("/@/local/", "").replace("/@/", ""))')
  python_files=("$tgz_site/animj_frames/__init__.py" "$tgz_site/animj_frames/_core$suffix" "$tgz_site/animj_frames/pillow.py"
    "$top/share/doc/python3-animj-frames/changelog.gz" "$top/share/doc/python3-animj-frames/copyright"
    "$top/share/doc/python3-animj-frames/python.md")
fi
want=$(printf '%s\n' "$top/bin/animj-frames" "$top/bin/animj-frames-batch" "$top/bin/animj-frames-info" \
  "$top/bin/animj-frames-salvage" "$top/share/man/man1/animj-frames-salvage.1.gz" \
  "$top/share/doc/animj-frames/NEWS.md" "$top/share/doc/animj-frames/README.md" \
  "$top/share/doc/animj-frames/changelog.gz" "$top/share/doc/animj-frames/copyright" \
  "$top/share/doc/animj-frames/examples/bouncing.anim" "$top/share/doc/animj-frames/examples/halfbrite.anim" \
  "$top/share/doc/animj-frames/examples/hamsweep.anim" \
  "$top/share/man/man1/animj-frames-batch.1.gz" "$top/share/man/man1/animj-frames-info.1.gz" \
  "$top/share/man/man1/animj-frames.1.gz" "$top/share/mime/packages/animj-frames.xml" \
  "${video_files[@]}" "${thumbnail_files[@]}" "${python_files[@]}" \
  ${tgz_page:+"$tgz_page"} | LC_ALL=C sort)
[ "$listing" = "$want" ] || fail "the .tar.gz holds
$listing
and not
$want"
# Its README says which FFmpeg its film maker was built against.
if [ "$with_video" = yes ] && command -v pkg-config >/dev/null; then
  tar -xzf "$tgz" -C "$scratch" "$top/share/doc/animj-frames/README.md"
  for library in libavformat libavcodec libswscale libavutil; do
    built=$(pkg-config --modversion "$library")
    tr '\n' ' ' <"$scratch/$top/share/doc/animj-frames/README.md" | grep -qE "$library +$built[,; ]" ||
      fail "the .tar.gz's README does not say that its film maker was built against $library $built"
  done
fi
echo "check_package: $(basename "$deb")${video_deb:+, $(basename "$video_deb")} and $(basename "$tgz") as they should be"
