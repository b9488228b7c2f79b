#!/usr/bin/env bash
# Builds the Windows programs and starts the tray program, Tavrin.exe, under
# Wine on your X display, with Wine's notepad open to type into.
#
#   tools/run-tavrin.sh            uses $DISPLAY
#
# Type romanised Sinhala into notepad (for example "wada " or "kohomada ");
# a word with several spellings opens the chooser in the middle of the
# screen. F8 cycles the mode; the tray icon's menu (right click) has Quit.
# Console lines appear in this terminal. The Wine prefix is kept in
# build/wine-prefix, so your picks and settings stay between runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${DISPLAY:-}" ]; then
  echo "No X display: set DISPLAY (for example DISPLAY=:0) and run again." >&2
  exit 1
fi

"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target tavrin-win-dist

install_dir="$root/build/win/dist/Tavrin"
[ -f "$install_dir/Tavrin.exe" ] || { echo "build did not produce $install_dir/Tavrin.exe" >&2; exit 1; }

export WINEPREFIX="$root/build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix in $WINEPREFIX (once, about ten seconds)..."
  wineboot -i </dev/null >/dev/null 2>&1
fi

wine notepad </dev/null >/dev/null 2>&1 &
notepad_pid=$!
cleanup() {
  kill "$notepad_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true  # only this prefix's server
}
trap cleanup EXIT

echo "Starting Tavrin (quit from the tray icon's menu)..."
wine "$install_dir/Tavrin.exe" "$@" </dev/null | sed -u 's/\r$//'
