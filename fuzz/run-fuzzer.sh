#!/usr/bin/env bash
# Runs one fuzzer for a bounded time over its seed corpus; fails on any crash,
# leak, sanitizer report or time-out. New inputs go to a work folder, never
# into the committed seeds.
# The longest input comes from max-len.txt beside this script.
# Usage: run-fuzzer.sh FUZZER SEED_DIR WORK_DIR SECONDS [extra libFuzzer flags]
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$fuzzer" _fuzzer)
max_len=$(awk -v n="$name" '$1 == n { print $2 }' "$here/max-len.txt")
mkdir -p "$work/corpus" "$work/artifacts"
dirs=("$work/corpus")
[ -d "$seeds" ] && dirs+=("$seeds")
# A smaller quarantine than the default 256 MB and shorter allocation stacks
# keep the memory a run touches hot; a use after free within one input is
# still caught, and a kept crash replays with any options.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1:quarantine_size_mb=32:malloc_context_size=8}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len="${max_len:-8192}" \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" "${dirs[@]}"
