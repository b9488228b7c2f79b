#!/usr/bin/env bash
# Installs what is missing, builds, runs every test tier through one ctest
# (unit, win32, e2e, data, eval, peer, fuzz, crash, tsan), then the unit tests
# again under AddressSanitizer and ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build"
ctest --test-dir "$root/build" --output-on-failure "$@"
"$root/tools/test-sanitizers.sh"
