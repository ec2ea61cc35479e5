#!/usr/bin/env bash
# Runs each fuzzer for a bounded time on a working copy of the seed corpus.
#   run.sh <fuzz build dir> <seconds per target> [target...]
# Without targets, every harness the build made (its fuzz/harnesses.txt).
# Fails when a fuzzer cannot start, ends with an error, or leaves a finding.
# Findings land in fuzz/findings/; minimise one with -minimize_crash=1 and
# add it to fuzz/regressions/ so that it replays in every test run.
set -euo pipefail
build=$1 seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || mapfile -t targets <"$build/fuzz/harnesses.txt"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$here/findings" "$here/work"
for target in "${targets[@]}"; do
  work="$here/work/$target"
  log="$here/work/$target.log"
  mkdir -p "$work"
  corpus="$here/corpus"
  [ -d "$here/corpus-$target" ] && corpus="$here/corpus-$target"
  cp -n "$corpus"/* "$work"/ 2>/dev/null || true
  echo "== $target, ${seconds}s"
  status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -dict="$here/animj.dict" -max_len=65536 \
    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$here/findings/" \
    "$work" "$here/regressions" >"$log" 2>&1 || status=$?
  grep -E '^(stat::|#[0-9]+[[:space:]]+DONE|INFO: Seed|==[0-9]+==ERROR|SUMMARY)' "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "$target ended with status $status:"
    tail -n 40 "$log"
    exit 1
  fi
  if [ -n "$(ls -A "$here/findings")" ]; then
    echo "findings in $here/findings"
    exit 1
  fi
done
