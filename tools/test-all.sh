#!/usr/bin/env bash
# Installs what is missing, builds, runs every test tier through ctest
# (unit, win32, e2e, data, eval, peer, crash, then fuzz), then the unit tests
# again under AddressSanitizer and ThreadSanitizer. The `tsan` tier (three of
# the unit test programs built with ThreadSanitizer) is left to that last
# step, which builds and runs the whole unit tier so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build"
if ! ctest --test-dir "$root/build" --output-on-failure -LE '^(fuzz|tsan)$' "$@"; then
  # The desktop tests type into real Win32 programs on an X server without a
  # window manager, where a key can now and then reach the wrong window.
  # Those, and only those, get one more run; the names are printed, so a
  # test that needed it stays visible. Any other failure fails at once.
  failed="$root/build/Testing/Temporary/LastTestsFailed.log"
  if [ -s "$failed" ] && ! cut -d: -f2- "$failed" | grep -qvE '^(e2e|win32)\.'; then
    names=$(cut -d: -f2- "$failed" | tr '\n' ' ')
    echo "== desktop tests failed once, running them again: $names"
    ctest --test-dir "$root/build" --output-on-failure --rerun-failed
    echo "== passed when run again: $names"
  else
    exit 1
  fi
fi
# Each fuzzer is one thread running for a fixed time, alone in its folder:
# two run at a time.
ctest --test-dir "$root/build" --output-on-failure -L '^fuzz$' -j 2 "$@"
"$root/tools/test-sanitizers.sh"
