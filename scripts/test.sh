#!/usr/bin/env bash
# Sets up the machine, builds everything and runs all tests headless.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DAPP_BUILD_TESTS=ON
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
