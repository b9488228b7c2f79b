#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer (with LeakSanitizer and
# UndefinedBehaviorSanitizer) in build-asan/ and with ThreadSanitizer in
# build-tsan/, and runs `ctest -L unit` in each. Any sanitizer report fails
# the test that caused it. Both builds always run; the script fails when
# either has a failing test. Extra arguments go to both ctest runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
jobs=${TAVRIN_JOBS:-2}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# ThreadSanitizer needs a fixed address layout, which newer kernels' address
# randomisation can break; the build runs the tests too (test discovery).
no_aslr=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
fi

run_tier() {
  local kind=$1 dir=$2
  shift 2
  local wrap=()
  if [ "$kind" = thread ]; then wrap=("${no_aslr[@]}"); fi
  echo "== $kind sanitizer: $dir"
  # -O1, the level both sanitizers are made for, and line tables only (-g1:
  # the reports still name the function and the line): the builds take
  # about half as long as at -O2 with full debug information.
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    -DTAVRIN_SANITIZE="$kind" >/dev/null || return 1
  # The unit tier's programs and the tools those tests run.
  "${wrap[@]}" cmake --build "$dir" --target unit-tier -j "$jobs" || return 1
  "${wrap[@]}" ctest --test-dir "$dir" -L unit --output-on-failure -j "$jobs" "$@"
}

start=$(date +%s)
failed=()
run_tier address "$root/build-asan" "$@" || failed+=(address)
run_tier thread "$root/build-tsan" "$@" || failed+=(thread)
echo "sanitizer builds and unit tests: $(( $(date +%s) - start )) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed under: ${failed[*]}"
  exit 1
fi
