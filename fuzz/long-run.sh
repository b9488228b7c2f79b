#!/usr/bin/env bash
# A long fuzzing campaign: each fuzzer of a clang fuzz build in turn, one at a
# time, until it has run RUNS inputs or SECONDS have passed, over its seeds and
# a growing corpus in WORK_DIR. Prints one line per fuzzer with the number of
# inputs run and whether it ended clean; logs and any crashing input stay in
# WORK_DIR/<fuzzer>/.
# Usage: long-run.sh BUILD_DIR WORK_DIR [RUNS] [SECONDS] [fuzzer names...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 work=$2 runs=${3:-10000000} seconds=${4:-3600}
shift $(( $# < 4 ? $# : 4 ))
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in "$build"/*_fuzzer; do names+=("$(basename "$f" _fuzzer)"); done
fi
status=0
for name in "${names[@]}"; do
  log="$work/$name/log.txt"
  mkdir -p "$work/$name"
  start=$(date +%s)
  "$here/run-fuzzer.sh" "$build/${name}_fuzzer" "$here/corpus/$name" "$work/$name" "$seconds" \
    -runs="$runs" >"$log" 2>&1
  rc=$?
  done_runs=$(grep -o 'stat::number_of_executed_units:[[:space:]]*[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  peak=$(grep -o 'stat::peak_rss_mb:[[:space:]]*[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  elapsed=$(( $(date +%s) - start ))
  rate=$(( ${done_runs:-0} / (elapsed > 0 ? elapsed : 1) ))
  verdict=clean
  [ $rc -eq 0 ] || { verdict="FAILED (exit $rc)"; status=1; }
  echo "$name: ${done_runs:-?} inputs in $elapsed s ($rate/s), peak ${peak:-?} MB, $verdict," \
    "ended $(date -u +%H:%M)"
done
exit $status
