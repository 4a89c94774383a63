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
trap 'rm -rf "$home"' EXIT
status=0
for size in "${sizes[@]}"; do
  echo "[screens] $size"
  env LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" QT_QPA_PLATFORM=xcb QUILLMAR_UNDER_XVFB=1 QUILLMAR_SCREENS_DIR="$out" \
    xvfb-run -a -s "-screen 0 ${size}x24" "$program" "$@" || status=$?
done
ls -1 "$out"/*.png 2>/dev/null | sed 's/^/[screens] /'
exit "$status"
