#!/usr/bin/env bash
# Sets up the machine, builds the client and runs it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DAPP_BUILD_TESTS=OFF
cd "$build/runtime"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" ./Quillmar "$@"
fi
exec ./Quillmar "$@"
