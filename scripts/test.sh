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

# Fuzz targets: a separate clang build with AddressSanitizer; each target runs
# for a bounded time and any crash fails the script.
fuzz_build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
gen=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$fuzz_build/Makefile" ]; then gen=(-G Ninja); fi
cmake -S "$root" -B "$fuzz_build" "${gen[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link" \
  -DAPP_BUILD_FUZZ=ON -DAPP_BUILD_TESTS=OFF
cmake --build "$fuzz_build" --target fuzz_websocketclient --parallel "${JOBS:-$(nproc)}"
corpus="$fuzz_build/corpus/websocketclient"
mkdir -p "$corpus"
"$fuzz_build/fuzz/websocketclient/fuzz_websocketclient" -max_total_time="${FUZZ_SECONDS:-60}" \
  -max_len=65536 -print_final_stats=1 "$corpus" "$root/fuzz/websocketclient/seeds"
