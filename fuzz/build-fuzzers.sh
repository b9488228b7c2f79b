#!/usr/bin/env bash
# Configures (once) and builds the clang folder that holds the fuzzers.
# Usage: build-fuzzers.sh SOURCE_DIR BUILD_DIR CLANG CLANGXX
set -euo pipefail
src=$1 dir=$2 cc=$3 cxx=$4
if [ ! -f "$dir/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  CC=$cc CXX=$cxx cmake -S "$src" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVRIN_FUZZ=ON
fi
cmake --build "$dir" --target fuzzers -j "${TAVRIN_FUZZ_JOBS:-2}"
