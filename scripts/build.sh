#!/usr/bin/env bash
# Configures and builds into ./build (or $BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
gen=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/Makefile" ]; then gen=(-G Ninja); fi
cmake -S "$root" -B "$build" "${gen[@]}" "$@"
# AUTOMOC does not always rerun when a reconfigure adds headers to a target;
# drop the stamp of every target whose moc settings changed since its last run.
while IFS= read -r info; do
  dir="$(dirname "$(dirname "$(dirname "$info")")")"
  name="$(basename "$(dirname "$info")" .dir)"
  stamp="$dir/$name/timestamp"
  if [ -f "$stamp" ] && [ "$info" -nt "$stamp" ]; then rm -f "$stamp"; fi
done < <(find "$build" -name AutogenInfo.json -path '*_autogen.dir/*' 2>/dev/null)
cmake --build "$build" --parallel "${JOBS:-$(nproc)}"
