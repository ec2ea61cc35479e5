#!/usr/bin/env bash
# The README's commands as a newcomer runs them, on a fresh clone of the
# committed tree and on the source archive that make dist makes: `make
# install PREFIX=...` installs every file, and `make uninstall` takes every
# one of them away again; then, on the clone, `make demo` and every command
# a user follows (check_readme.sh).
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
bin/animj-frames-video
share/doc/animj-frames/NEWS.md
share/doc/animj-frames/README.md
share/doc/animj-frames/changelog.gz
share/doc/animj-frames/copyright
share/man/man1/animj-frames-batch.1.gz
share/man/man1/animj-frames-info.1.gz
share/man/man1/animj-frames-video.1.gz
share/man/man1/animj-frames.1.gz"

# install_and_uninstall <tree> <what>: the README's two commands in <tree>.
install_and_uninstall() {
  local tree=$1 what=$2 prefix=$scratch/prefix-$2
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
  (cd "$tree" && make uninstall) >"$scratch/$what-uninstall.log" 2>&1 ||
    fail "$what: make uninstall failed: $(tail -n 20 "$scratch/$what-uninstall.log")"
  files=$(cd "$prefix" && find . -type f -o -type l)
  [ -z "$files" ] || fail "$what: make uninstall left $files"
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
install_and_uninstall "$(ls -d "$scratch/dist"/animj-frames-*)" dist
