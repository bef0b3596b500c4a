#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz for the given number of seconds each, starting
# from the seed corpus in tests/fuzz/corpus/<target>. Targets run two at a time (CI
# has two cores; FUZZ_JOBS changes it). Each target's result is printed when it
# ends; a failed target prints the end of its log and keeps its artifacts, and the
# script then exits with status 1 once all targets have run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
at_once=${FUZZ_JOBS:-2}
status=0
declare -A names=() works=()

# Prints what the run of process $1 found; $2 is its exit status.
report() {
  local name=${names[$1]} work=${works[$1]}
  unset "names[$1]" "works[$1]"
  echo "-- $name for ${seconds}s"
  if [ "$2" -ne 0 ]; then
    tail -n 40 "$work/log"
    echo "FAILED: $name (exit status $2, artifacts in $work)"
    status=1
    return
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$work/log" || true
  rm -rf "$work"
}

# Waits for any one run to end and reports it.
wait_one() {
  local pid=0 rc=0
  wait -n -p pid "${!names[@]}" || rc=$?
  report "$pid" "$rc"
}

for target in build/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds="tests/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  mkdir "$work/corpus"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work/corpus"/
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" >"$work/log" 2>&1 &
  names[$!]=$name
  works[$!]=$work
  while [ "${#names[@]}" -ge "$at_once" ]; do wait_one; done
done
while [ "${#names[@]}" -gt 0 ]; do wait_one; done
exit $status
