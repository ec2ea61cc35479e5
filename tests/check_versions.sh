#!/usr/bin/env bash
# The one version number: the project's, which the packages take, must be
# the one every manual page shows in its footer, the one each companion
# script and built program prints for --version, the web page's package
# version, and the newest entry of NEWS.md.
#   check_versions.sh <version> <NEWS.md> <page, script or program>...
set -euo pipefail
version=$1 news=$2
shift 2
status=0
for file in "$@"; do
  case $file in
    *package.json)
      # The web page's package: "version": "VERSION".
      said=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$file")
      [ "$said" = "$version" ] || { echo "$file: version is \"$said\", not $version"; status=1; }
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
