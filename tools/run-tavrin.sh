#!/usr/bin/env bash
# Builds the Windows programs and the command-line converter, then starts the
# tray program, Tavrin.exe, under Wine on your X display, with Wine's notepad
# open to type into.
#
#   tools/run-tavrin.sh            uses $DISPLAY
#
# Type romanised Sinhala into notepad (for example "mama " or "kohomada ");
# a word with several spellings ("eka ", "kata ") opens the chooser in the
# middle of the screen. F8 cycles the mode; the tray icon's menu (right click)
# has Quit. Console lines appear in this terminal. When Tavrin quits, notepad
# stays open with your text. The Wine prefix is kept in build/wine-prefix, so
# your picks and settings stay between runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${DISPLAY:-}" ]; then
  echo "No X display: set DISPLAY (for example DISPLAY=:0) and run again." >&2
  exit 1
fi

"$root/tools/setup.sh"
echo "Building (the first build takes about 4 minutes on 2 cores; later runs rebuild only what changed)..."
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target tavrin-win-dist tavrin-convert

install_dir="$root/build/win/dist/Tavrin"
[ -f "$install_dir/Tavrin.exe" ] || { echo "build did not produce $install_dir/Tavrin.exe" >&2; exit 1; }

export WINEPREFIX="$root/build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix in $WINEPREFIX (once, about ten seconds)..."
  wineboot -i </dev/null >/dev/null 2>&1
fi

# Notepad's default font has no Sinhala letters (they would show as boxes).
# Notepad reads its font (the face, and the size in tenths of a point) from
# its own key at start and writes it back when it closes, so it is set again
# on every start.
notepad_key='HKCU\Software\Microsoft\Notepad'
{ wine reg add "$notepad_key" /v lfFaceName /t REG_SZ /d "Noto Sans Sinhala" /f &&
  wine reg add "$notepad_key" /v iPointSize /t REG_DWORD /d 160 /f; } </dev/null >/dev/null 2>&1 ||
  echo "Could not set notepad's font; Sinhala may show as boxes there." >&2

# A session of its own: notepad, and the text typed into it, outlive this
# script, Ctrl+C in this terminal and the terminal itself.
setsid -w wine notepad </dev/null >/dev/null 2>&1 &
notepad_pid=$!
# Nothing is killed on the way out: the text in notepad is yours, and Wine's
# server ends by itself a few seconds after its last program.
farewell() {
  if kill -0 "$notepad_pid" 2>/dev/null; then
    echo "Tavrin has quit. Notepad stays open with your text; close it when you are done."
  fi
}
trap farewell EXIT

echo "Starting Tavrin (quit from the tray icon's menu)..."
wine "$install_dir/Tavrin.exe" "$@" </dev/null | sed -u 's/\r$//'
