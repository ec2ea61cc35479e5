#!/usr/bin/env bash
# The README's commands as a newcomer runs them, on a fresh clone of the
# committed tree and on the source archive that make dist makes: `make
# install PREFIX=...` installs every file, and `make uninstall` takes every
# one of them away again; then, on the clone, `make demo` and every command
# a user follows (check_readme.sh). Where emscripten, node and npm are
# installed, make install builds the web page as one file and installs it;
# elsewhere it installs the rest and says the page was left out.
#   check_install.sh <source tree>
set -euo pipefail
source=$(cd "$1" && pwd) here=$(cd "$(dirname "$0")" && pwd)
jobs=${JOBS:-2}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_install: $*"; exit 1; }

expected="bin/animj-frames
bin/animj-frames-batch
bin/animj-frames-info
bin/animj-frames-salvage
share/doc/animj-frames/NEWS.md
share/doc/animj-frames/README.md
share/doc/animj-frames/changelog.gz
share/doc/animj-frames/copyright
share/doc/animj-frames/examples/bouncing.anim
share/doc/animj-frames/examples/halfbrite.anim
share/doc/animj-frames/examples/hamsweep.anim
share/man/man1/animj-frames-batch.1.gz
share/man/man1/animj-frames-info.1.gz
share/man/man1/animj-frames-salvage.1.gz
share/man/man1/animj-frames.1.gz
share/mime/packages/animj-frames.xml"
# The thumbnailer, where libpng is there to build it.
if pkg-config --exists libpng 2>/dev/null; then
  expected="$expected
bin/animj-frames-thumbnail
share/man/man1/animj-frames-thumbnail.1.gz
share/thumbnailers/animj-frames.thumbnailer"
else
  echo "check_install: no libpng: the thumbnailer is expected to be left out"
fi
# The film maker, where FFmpeg's libraries are there to build it.
if pkg-config --exists libavformat libavcodec libswscale libavutil 2>/dev/null; then
  expected="$expected
bin/animj-frames-video
share/doc/animj-frames-video/changelog.gz
share/doc/animj-frames-video/copyright
share/man/man1/animj-frames-video.1.gz"
else
  echo "check_install: no FFmpeg libraries: the film maker is expected to be left out"
fi
# The Python package, where pybind11 and the headers of /usr/bin/python3
# (the Makefile's PYTHON) are there to build it: into lib/python3.X/
# dist-packages under a prefix other than /usr, on Debian's interpreter.
python=/usr/bin/python3
if [ -x "$python" ] && "$python" -c 'import os, sysconfig; assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))' 2>/dev/null &&
  { [ -f /usr/lib/cmake/pybind11/pybind11Config.cmake ] || [ -f /usr/share/cmake/pybind11/pybind11Config.cmake ]; }; then
  site=$("$python" -c 'import sysconfig; print(sysconfig.get_path("platlib", "posix_local" if "deb_system" in sysconfig.get_scheme_names() else "posix_prefix", vars={"base": "/@", "platbase": "/@"}).replace("/@/local/", "").replace("/@/", ""))')
  suffix=$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
  expected="$expected
$site/animj_frames/__init__.py
$site/animj_frames/pillow.py
$site/animj_frames/_core$suffix
share/doc/python3-animj-frames/changelog.gz
share/doc/python3-animj-frames/copyright
share/doc/python3-animj-frames/python.md"
else
  echo "check_install: no pybind11 or Python headers: the Python package is expected to be left out"
fi
version=$(cat "$source/VERSION")
page=share/animj-frames/animj-frames-$version.html
if command -v emcc >/dev/null && command -v node >/dev/null && command -v npm >/dev/null; then
  expected="$expected
$page"
else
  page=
  echo "check_install: no emscripten, node or npm: the web page is expected to be left out"
fi

# check_installed_readme <prefix> <what>: the README installed under
# share/doc/ stands on its own: every path it names (a word in backticks
# or a command's argument that begins with bin/, share/ or /usr/) is there
# under the prefix, and it gives no command of the source tree.
check_installed_readme() {
  local prefix=$1 what=$2 readme=$1/share/doc/animj-frames/README.md named
  [ -f "$readme" ] || fail "$what: no README under share/doc/animj-frames"
  ! grep -nE '(^|[ `])(make|tools/|build/|examples/[a-z]|web/|docs/|CONTRIBUTING)' "$readme" ||
    fail "$what: the installed README speaks of the source tree"
  named=$(grep -oE '(`|[ ])(/usr/|bin/|share/)[^` ]*' "$readme" | sed -E 's/^[` ]//; s|^/usr/||; s/[.,:;)]$//' | grep -E '^(bin|share)/' | LC_ALL=C sort -u)
  [ -n "$named" ] || fail "$what: the installed README names no installed file"
  local path
  while IFS= read -r path; do
    [ -e "$prefix/$path" ] || fail "$what: the installed README names $path, which is not installed"
  done <<<"$named"
}

# install_and_uninstall <tree> <what> [KEEP]: the README's two commands in
# <tree>; with KEEP (a path under the prefix in one of the package's
# folders) a file of the user's there before the uninstall, which must
# keep it and its folders.
install_and_uninstall() {
  local tree=$1 what=$2 prefix=$scratch/prefix-$2 keep=${3:-}
  (cd "$tree" && make install PREFIX="$prefix" JOBS="$jobs") >"$scratch/$what-install.log" 2>&1 ||
    fail "$what: make install failed: $(tail -n 20 "$scratch/$what-install.log")"
  local files
  files=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
  [ "$files" = "$(LC_ALL=C sort <<<"$expected")" ] || fail "$what: make install put
$files
and not
$expected"
  "$prefix/bin/animj-frames" >"$scratch/usage" || fail "$what: the installed program: status $?"
  grep -q 'usage:' "$scratch/usage" || fail "$what: the installed program shows no usage text"
  "$prefix/bin/animj-frames-info" --help >"$scratch/usage" || fail "$what: the installed animj-frames-info --help: status $?"
  grep -q '^Usage: animj-frames-info' "$scratch/usage" || fail "$what: the installed animj-frames-info shows no usage text"
  check_installed_readme "$prefix" "$what"
  if [ -n "$page" ]; then
    # One file: its content policy, and nothing it loads from beside it.
    grep -q '<meta http-equiv="Content-Security-Policy" content="[^"]*sha256-' "$prefix/$page" ||
      fail "$what: the installed $page has no content policy of hashes"
    # (a data: address, such as the icon's, is inside the file).
    ! grep -oE '<(script|link|img)[^>]* (src|href)="[^"]*' "$prefix/$page" | grep -qv '="data:' ||
      fail "$what: the installed $page loads a file from beside it"
  else
    grep -q 'Not installing the web page' "$scratch/$what-install.log" ||
      fail "$what: make install left the web page out without saying so"
  fi
  [ -z "$keep" ] || printf 'mine\n' >"$prefix/$keep"
  (cd "$tree" && make uninstall) >"$scratch/$what-uninstall.log" 2>&1 ||
    fail "$what: make uninstall failed: $(tail -n 20 "$scratch/$what-uninstall.log")"
  files=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||')
  [ "$files" = "$keep" ] || fail "$what: make uninstall left $files"
  # The package's folders it emptied are gone; one that holds the user's
  # file stays, with it.
  local folders
  folders=$(cd "$prefix" && find . -type d \( -name 'animj-frames*' -o -name 'python3-animj-frames' -o -name animj_frames \) |
    sed 's|^\./||' | LC_ALL=C sort)
  [ "$folders" = "$([ -z "$keep" ] || dirname "$keep")" ] || fail "$what: make uninstall left the folders $folders"
  echo "check_install: $what: make install and make uninstall as they should be"
}

git clone -q "$source" "$scratch/clone"
install_and_uninstall "$scratch/clone" clone
(cd "$scratch/clone" && make demo JOBS="$jobs") >"$scratch/demo.log" 2>&1 ||
  fail "make demo failed: $(tail -n 20 "$scratch/demo.log")"
"$here/check_readme.sh" "$scratch/clone"

(cd "$scratch/clone" && make dist) >"$scratch/dist.log" 2>&1 || fail "make dist failed: $(cat "$scratch/dist.log")"
archive=$(ls "$scratch/clone"/build/release/animj-frames-*.tar.gz)
mkdir "$scratch/dist"
tar -xzf "$archive" -C "$scratch/dist"
install_and_uninstall "$(ls -d "$scratch/dist"/animj-frames-*)" dist share/doc/animj-frames/mine.txt
