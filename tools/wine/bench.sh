#!/usr/bin/env bash
# The shared Wine bench of one test run: one Xvfb display and one warm Wine
# prefix, started once by a ctest fixture and used by every Wine test.
#   bench.sh start STATE_DIR WARMUP_EXE   start Xvfb + prefix, write STATE_DIR/env
#   bench.sh stop STATE_DIR               stop wineserver and Xvfb, remove the prefix
#   bench.sh run STATE_DIR CMD...         run CMD inside the bench
# `run` sends the program's output through a file, so that Wine services that
# a test happens to start never hold ctest's output pipe open.
set -euo pipefail

bench_env() {
  # shellcheck disable=SC1091
  source "$1/env"
  export DISPLAY WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" LANG=C.UTF-8 LC_ALL=C.UTF-8
}

free_display() {
  local n
  for n in $(seq 91 150); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      echo "$n"
      return 0
    fi
  done
  return 1
}

wait_display() {
  local i
  for i in $(seq 1 100); do
    xdpyinfo -display "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

start() {
  local state=$1 warmup=$2
  mkdir -p "$state"
  rm -f "$state/env"
  local n xvfb_pid=""
  for _ in 1 2 3; do
    n=$(free_display) || { echo "no free X display" >&2; exit 1; }
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$state/xvfb.log" 2>&1 &
    xvfb_pid=$!
    if wait_display ":$n"; then break; fi
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  [ -n "$xvfb_pid" ] || { echo "Xvfb did not start" >&2; exit 1; }
  local prefix
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-wine.XXXXXX")
  cat >"$state/env" <<ENV
DISPLAY=:$n
WINEPREFIX=$prefix
XVFB_PID=$xvfb_pid
ENV
  bench_env "$state"
  local t0=$SECONDS
  wineboot -i </dev/null >"$state/wineboot.log" 2>&1
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine "$warmup" </dev/null >"$state/warmup.log" 2>&1
  echo "Wine bench: display :$n, prefix $prefix, ready in $((SECONDS - t0)) s"
}

stop() {
  local state=$1
  [ -f "$state/env" ] || exit 0
  bench_env "$state"
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  kill "$XVFB_PID" 2>/dev/null || true
  case "$WINEPREFIX" in
    */tavrin-wine.*) rm -rf "$WINEPREFIX" ;;
  esac
  rm -f "$state/env"
  echo "Wine bench stopped"
}

run() {
  local state=$1
  shift
  [ -f "$state/env" ] || { echo "the Wine bench is not running ($state/env missing)" >&2; exit 1; }
  bench_env "$state"
  local log rc=0
  log=$(mktemp "$state/run.XXXXXX")
  "$@" </dev/null >"$log" 2>&1 || rc=$?
  tr -d '\r' <"$log"
  rm -f "$log"
  return "$rc"
}

cmd=${1:-}
shift || true
case "$cmd" in
  start) start "$@" ;;
  stop) stop "$@" ;;
  run) run "$@" ;;
  *) echo "usage: bench.sh start|stop|run STATE_DIR ..." >&2; exit 2 ;;
esac
