#!/usr/bin/env bash
# Runs each fuzzer for a bounded time on a working copy of the seed corpus.
#   run.sh <fuzz build dir> <seconds per target>
# Findings land in fuzz/findings/; minimise one with -minimize_crash=1 and
# add it to fuzz/regressions/ so that it replays in every test run.
set -euo pipefail
build=$1 seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$here/findings"
for target in load_fuzzer convert_fuzzer; do
  work="$here/work/$target"
  mkdir -p "$work"
  cp -n "$here"/corpus/* "$work"/ 2>/dev/null || true
  echo "== $target, ${seconds}s"
  "$build/fuzz/$target" -max_total_time="$seconds" -dict="$here/animj.dict" -max_len=65536 \
    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$here/findings/" \
    "$work" "$here/regressions" 2>&1 | grep -E '^(stat::|#[0-9]+[[:space:]]+DONE|INFO: Seed|==[0-9]+==ERROR|SUMMARY)' || true
  [ -z "$(ls -A "$here/findings")" ] || { echo "findings in $here/findings"; exit 1; }
done
