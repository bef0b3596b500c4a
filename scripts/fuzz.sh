#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz for the given number of seconds each,
# starting from the seed corpus in tests/fuzz/corpus/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
status=0
for target in build/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds="tests/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  echo "-- $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
      "$work" >"$work/log" 2>&1; then
    tail -n 40 "$work/log"
    echo "FAILED: $name (artifacts in $work)"
    status=1
    continue
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$work/log" || true
  rm -rf "$work"
done
exit $status
