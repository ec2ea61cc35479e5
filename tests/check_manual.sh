#!/usr/bin/env bash
# Renders the manual page with every groff warning enabled; any warning, or
# a page that does not render, fails.   check_manual.sh <page>
set -euo pipefail
page=$1
warnings=$(groff -ww -z -man "$page" 2>&1) || { echo "$warnings"; exit 1; }
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi
# Every section a reader looks for.
for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES LIMITATIONS; do
  grep -q "^\.SH \"\?$section\"\?$" "$page" || { echo "no $section section"; exit 1; }
done
