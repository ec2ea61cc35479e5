#!/usr/bin/env bash
# Runs a command (the Windows build's tests) with wine ready for it: a
# fresh prefix in a temporary directory, initialised once, and one wine
# server kept running for the whole command and stopped after it. Wine's
# debug messages are off (WINEDEBUG=-all), and what it says while making
# the prefix goes to a log shown only if that fails, so that the standard
# error of the programs run is theirs alone.
#   with_wine.sh <command> [<argument>...]
# The server is started apart from any test: a server started by the first
# wine program of a test would hold that test's output pipe open, and ctest
# would wait for it until the server ends.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 <command> [<argument>...]" >&2
  exit 2
fi
for tool in wine wineboot wineserver; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed (apt-get install wine wine64)" >&2; exit 1; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/animj-wine-XXXXXX")
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap stop EXIT
mkdir "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
if ! wineboot -i </dev/null >"$scratch/wineboot.log" 2>&1; then
  echo "$0: wineboot -i failed:" >&2
  cat "$scratch/wineboot.log" >&2
  exit 1
fi
"$@"
