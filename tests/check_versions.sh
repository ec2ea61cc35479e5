#!/usr/bin/env bash
# The one version number: the project's, which the packages take, must be
# the one both manual pages show in their footers and the newest entry of
# NEWS.md.   check_versions.sh <version> <NEWS.md> <page>...
set -euo pipefail
version=$1 news=$2
shift 2
status=0
for page in "$@"; do
  # .TH NAME SECTION DATE "animj-frames VERSION" "User Commands"
  footer=$(awk '/^\.TH / { n = split($0, f, "\""); print f[2]; exit }' "$page")
  if [ "$footer" != "animj-frames $version" ]; then
    echo "$page: .TH says \"$footer\", not \"animj-frames $version\""
    status=1
  fi
done
newest=$(grep -m 1 '^## ' "$news" || true)
case $newest in
  "## $version "* | "## $version") ;;
  *) echo "$news: the newest entry is \"$newest\", not $version"; status=1 ;;
esac
exit $status
