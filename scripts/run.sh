#!/usr/bin/env bash
# Sets up the machine, builds the client and the demo server, starts the demo
# server on a free loopback port with the default account and runs the client
# against it in a temporary demo profile, logged in to the demo server's full
# operator account; `run.sh --demo` starts at the login dialog with the
# demonstration login instead. The server stops when the client exits.
set -euo pipefail
mode=""
if [ "${1:-}" = "--demo" ]; then
  mode="--demo"
  shift
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DAPP_BUILD_TESTS=OFF

profile="$(mktemp -d)"
server_pid="" client_pid="" xvfb_pid=""
# Ends a process started here and waits until it is gone: the client and the
# demo server end on SIGTERM as on their own end, removing what they made.
stop() {
  if [ -n "$1" ]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  stop "$client_pid"
  stop "$server_pid"
  stop "$xvfb_pid"
  rm -rf "$profile"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# What the programs started here put in the temporary folder goes with the
# profile, even when one of them is killed.
export TMPDIR="$profile/tmp"
mkdir -p "$TMPDIR"

# The notices and their counters live in the profile, as a real server keeps
# them: a demo server restarted there goes on where it stopped.
"$build/runtime/demoserver" --port 0 --port-file "$profile/ports" \
  --fixture "$root/tools/demoserver/fixtures/default.json" --notices-file "$profile/notices.state" \
  >"$profile/demoserver.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  [ -s "$profile/ports" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$profile/ports" ]; then
  echo "[run] the demo server did not start:" >&2
  cat "$profile/demoserver.log" >&2
  exit 1
fi
read -r ws_port http_port <"$profile/ports"
echo "[run] demo server on ws://127.0.0.1:$ws_port/ws, pages on http://127.0.0.1:$http_port/ (log: $profile/demoserver.log)"

bash "$root/scripts/demo-profile.sh" "$profile/data" "$ws_port" "$http_port" $mode
export XDG_DATA_HOME="$profile/data"

cd "$build/runtime"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # A display of our own; Xvfb takes a free number itself and tells it.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$profile/display" >"$profile/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -s "$profile/display" ] && break; sleep 0.1; done
  if [ ! -s "$profile/display" ]; then
    echo "[run] Xvfb did not start:" >&2
    cat "$profile/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(tr -dc '0-9' <"$profile/display")"
fi
# Waited for in the background, so that a signal to this script is acted on
# at once: the client is then ended as its window's close ends it.
./Quillmar "$@" &
client_pid=$!
status=0
wait "$client_pid" || status=$?
client_pid=""
exit "$status"
