#!/usr/bin/env bash
# The Windows program as compare_platforms.sh runs a build: under wine
# (with_wine.sh sets it up), the same two arguments, the answer on standard
# input. The program writes text in text mode, so its console lines and the
# listing's end in CR LF; each is handed on with CR LF turned into LF,
# provided every LF in it has its CR, and otherwise as it was, so that the
# comparison fails.
#   windows_program.sh <movie> <base name>
# ANIMJ_WINDOWS_PROGRAM names the .exe (build/windows/animj-frames.exe).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${ANIMJ_WINDOWS_PROGRAM:-$root/build/windows/animj-frames.exe}

# to_lf <file>: CR LF to LF in place when every LF follows a CR.
to_lf() {
  perl -0777 -i -pe 'if (!/(?<!\r)\n/) { s/\r\n/\n/g }' "$1"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/animj-windows-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
wine "$program" "$@" >"$scratch/stdout" || status=$?
to_lf "$scratch/stdout"
cat "$scratch/stdout"
if [ $# -eq 2 ] && [ -f "$2_ansq.txt" ]; then
  to_lf "$2_ansq.txt"
fi
exit $status
