#!/usr/bin/env bash
# The main job: installs what is missing, builds, and converts a sample text.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target tavrin-convert
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$root/build/tavrin-convert" text --user "$tmp" < "$root/docs/sample.txt"
