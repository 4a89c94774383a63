#!/usr/bin/env bash
# Sets up the machine, builds everything, fuzzes the incoming-frame path for a
# bounded time and runs all tests headless. ctest's summary is the last thing printed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
# A temporary folder of this run's own: what a test killed half-way (a
# timeout, Ctrl+C) leaves there goes with it, however the run ends.
run_tmp="$(mktemp -d)"
trap 'rm -rf "$run_tmp"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export TMPDIR="$run_tmp"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DAPP_BUILD_TESTS=ON

# Fuzz targets: a separate clang build with AddressSanitizer; each target runs
# for a bounded time and any crash fails the script.
fuzz_build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
mkdir -p "$fuzz_build"
gen=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$fuzz_build/Makefile" ]; then gen=(-G Ninja); fi
cmake -S "$root" -B "$fuzz_build" "${gen[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link" \
  -DAPP_BUILD_FUZZ=ON -DAPP_BUILD_TESTS=OFF > "$fuzz_build/configure.log" 2>&1 \
  || { cat "$fuzz_build/configure.log"; exit 1; }
cmake --build "$fuzz_build" --target fuzz_websocketclient --parallel "${JOBS:-$(nproc)}"
corpus="$fuzz_build/corpus/websocketclient"
mkdir -p "$corpus"
fuzz_log="$fuzz_build/fuzz_websocketclient.log"
echo "[fuzz] websocketclient for ${FUZZ_SECONDS:-60} s (log: $fuzz_log)"
if ! "$fuzz_build/fuzz/websocketclient/fuzz_websocketclient" -max_total_time="${FUZZ_SECONDS:-60}" \
  -max_len=65536 -print_final_stats=1 "$corpus" "$root/fuzz/websocketclient/seeds" > "$fuzz_log" 2>&1; then
  tail -n 60 "$fuzz_log"
  echo "[fuzz] websocketclient FAILED"
  exit 1
fi
grep -E "^Done [0-9]+ runs" "$fuzz_log" || true

export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
cd "$build"
# The tests get a temporary folder that holds nothing else, and must leave it empty.
export TMPDIR="$run_tmp/tests"
mkdir -p "$TMPDIR"
status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 || status=$?
leftovers="$(find "$TMPDIR" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)"
if [ -n "$leftovers" ]; then
  echo "[test] the tests left these in the temporary folder:"
  echo "$leftovers"
  exit 1
fi
exit "$status"
