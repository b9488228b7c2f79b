#!/usr/bin/env bash
# Installs the Debian packages that tools/apt-packages.txt lists and that are
# not installed yet. Needs root (or sudo) only when something is missing.
# It only adds packages: apt stops rather than remove or downgrade one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/apt-packages.txt" | tr -d ' ')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}"
fi
# The English word list reads the file lists of the package index, which apt
# fetches only once apt-file has configured them: one more update then.
if command -v apt-file >/dev/null &&
   ! compgen -G "/var/lib/apt/lists/*Contents-*" >/dev/null; then
  echo "Fetching the package file lists"
  $sudo apt-get update -qq
fi
