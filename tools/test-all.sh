#!/usr/bin/env bash
# Installs what is missing, builds, runs every test tier through one ctest
# (unit, win32, e2e, data, eval, peer, fuzz, crash, tsan), then the unit tests
# again under AddressSanitizer and ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build"
if ! ctest --test-dir "$root/build" --output-on-failure "$@"; then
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
"$root/tools/test-sanitizers.sh"
