#!/usr/bin/env bash
# The one version number: the project's, which the packages take, must be
# the one every manual page shows in its footer, the one each companion
# script prints for --version, and the newest entry of NEWS.md.
#   check_versions.sh <version> <NEWS.md> <page or script>...
set -euo pipefail
version=$1 news=$2
shift 2
status=0
for file in "$@"; do
  if [ "$(head -c 2 "$file")" = '#!' ]; then
    # NAME (animj-frames) VERSION
    said=$(sh "$file" --version)
    if [ "$said" != "$(basename "$file") (animj-frames) $version" ]; then
      echo "$file: --version says \"$said\", not \"$(basename "$file") (animj-frames) $version\""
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
