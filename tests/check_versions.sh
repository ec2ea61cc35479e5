#!/usr/bin/env bash
# The one version number: the project's (the file VERSION, which CMake,
# the Makefile and the web page's build read), which the packages and the
# Debian changelog take, must be the one every manual page shows in its
# footer, the one each companion script and built program prints for
# --version, the web page's package version (and its lock's), and the
# newest entry of NEWS.md.
#   check_versions.sh <version> <NEWS.md> <page, script or program>...
set -euo pipefail
version=$1 news=$2
shift 2
status=0
for file in "$@"; do
  case $file in
    *package.json | *package-lock.json)
      # The web page's package, and its lock for itself: every "version"
      # of the package's own, before the lock's first dependency.
      said=()
      while IFS= read -r line; do
        [[ $line =~ ^\ {4}\"node_modules/ ]] && break
        [[ $line =~ ^\ +\"version\":\ \"([^\"]*)\",?$ ]] && said+=("${BASH_REMATCH[1]}")
      done < "$file"
      [ ${#said[@]} -gt 0 ] || { echo "$file: no version"; status=1; }
      for one in "${said[@]}"; do
        [ "$one" = "$version" ] || { echo "$file: version is \"$one\", not $version"; status=1; }
      done
      continue ;;
  esac
  if [ "$(head -c 2 "$file")" = '#!' ] || [ -x "$file" ]; then
    # NAME (animj-frames) VERSION; a script is run by sh, a program itself
    # (a Windows one ends its line in CR LF).
    if [ "$(head -c 2 "$file")" = '#!' ]; then
      said=$(sh "$file" --version | tr -d '\r')
    else
      said=$("$file" --version | tr -d '\r')
    fi
    name=$(basename "$file" .exe)
    if [ "$said" != "$name (animj-frames) $version" ]; then
      echo "$file: --version says \"$said\", not \"$name (animj-frames) $version\""
      status=1
    fi
    continue
  fi
  # .TH NAME SECTION DATE "animj-frames VERSION" "User Commands"
  footer=$(awk '/^\.TH / { n = split($0, f, "\""); print f[2]; exit }' "$file")
  if [ "$footer" != "animj-frames $version" ]; then
    echo "$file: .TH says \"$footer\", not \"animj-frames $version\""
    status=1
  fi
done
newest=$(grep -m 1 '^## ' "$news" || true)
case $newest in
  "## $version "* | "## $version") ;;
  *) echo "$news: the newest entry is \"$newest\", not $version"; status=1 ;;
esac
exit $status
