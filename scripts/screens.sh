#!/usr/bin/env bash
# Pictures of the client's docks, pages and dialogs, for looking at them
# before a change lands: runs the real client against the in-process demo
# server under Xvfb (LANG=C.UTF-8, guard mode on) at 1280x720 and 1600x1000
# and saves the whole screen per view as build/screens/NAME-WxH.png.
#   screens.sh [SIZE...]    sizes as WIDTHxHEIGHT (default: 1280x720 1600x1000)
# Extra QtTest arguments go after "--", e.g. `screens.sh -- alarmsDock`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
sizes=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  sizes+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
[ ${#sizes[@]} -eq 0 ] && sizes=(1280x720 1600x1000)

# Only what the pictures need: the program's runtime folder and the driver.
cmake -S "$root" -B "$build" -DAPP_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" --target Quillmar tst_screens >/dev/null
program="$build/tests/mainwindow/tst_screens"
out="$build/screens"
mkdir -p "$out"

home="$(mktemp -d)"
test_pid="" xvfb_pid=""
# Ends a process started here and waits until it is gone.
stop() {
  if [ -n "$1" ]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  stop "$test_pid"
  stop "$xvfb_pid"
  rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# What the pictures' program puts in the temporary folder goes with $home.
mkdir -p "$home/tmp"
status=0
for size in "${sizes[@]}"; do
  echo "[screens] $size"
  # A display of this size; Xvfb takes a free number itself and tells it.
  rm -f "$home/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$home/display" >"$home/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -s "$home/display" ] && break; sleep 0.1; done
  if [ ! -s "$home/display" ]; then
    echo "[screens] Xvfb did not start:" >&2
    cat "$home/xvfb.log" >&2
    exit 1
  fi
  # Waited for in the background, so that a signal to this script is acted on at once.
  env LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" TMPDIR="$home/tmp" DISPLAY=":$(tr -dc '0-9' <"$home/display")" \
    QT_QPA_PLATFORM=xcb QUILLMAR_UNDER_XVFB=1 QUILLMAR_SCREENS_DIR="$out" "$program" "$@" &
  test_pid=$!
  wait "$test_pid" || status=$?
  test_pid=""
  stop "$xvfb_pid"
  xvfb_pid=""
done
ls -1 "$out"/*.png 2>/dev/null | sed 's/^/[screens] /'
exit "$status"
