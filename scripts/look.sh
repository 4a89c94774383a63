#!/usr/bin/env bash
# A live session to use the client as an operator would and look at it: Xvfb
# with a window manager (openbox), the demo server with its own defaults and
# the built client logged in to it, all in one session folder.
#
#   look.sh start DIR [--size WxH] [--lang L] [--demo] [--guard] [--objects N | --fixture F] [-- DEMOSERVER-ARGS...]
#   look.sh shot DIR NAME        saves the whole screen as DIR/NAME.png
#   look.sh do DIR XDOTOOL-ARGS  runs xdotool on the session's display
#   look.sh env DIR              prints the session's DISPLAY and data folder
#   look.sh restart-server DIR [--fresh] [SECONDS]
#                                stops the demo server and starts it again on the same ports
#                                (after SECONDS); with --fresh without any notices file, so its
#                                notice ids and counters start from scratch (the file is kept for
#                                the next restart without --fresh: a server restored from its copy);
#                                the objects, their states and counters start from the fixture either way
#   look.sh stop DIR
#
# Defaults: 1280x720, LANG=ru_RU.UTF-8, the default account; --guard turns the
# guard console on ("GuardMode"). The client's log
# goes to DIR/client.log, the demo server's to DIR/demoserver.log.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runtime="$build/runtime"
cmd="${1:-}"
dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { sed -n '2,20p' "$0"; exit 2; }
shift 2

start_server() {
  local ports="${1:-0 0}" fresh="${2:-}"
  read -r ws http <<<"$ports"
  local args=()
  read -r -a args <"$dir/server-args"
  if [ -n "$fresh" ]; then
    # Every --notices-file FILE left out: the server starts from scratch.
    local kept=() i=0
    while [ $i -lt ${#args[@]} ]; do
      if [ "${args[$i]}" = "--notices-file" ]; then i=$((i + 2)); continue; fi
      kept+=("${args[$i]}"); i=$((i + 1))
    done
    args=("${kept[@]}")
  fi
  "$runtime/demoserver" --port "$ws" --http-port "$http" --port-file "$dir/ports" \
    "${args[@]}" >>"$dir/demoserver.log" 2>&1 &
  echo $! >"$dir/server.pid"
  for _ in $(seq 1 300); do
    [ -s "$dir/ports" ] && return 0
    sleep 0.1
  done
  echo "[look] the demo server did not start" >&2
  tail -20 "$dir/demoserver.log" >&2
  return 1
}

case "$cmd" in
start)
  size=1280x720 lang=ru_RU.UTF-8 demo="" guard="" objects="" fixture="$root/tools/demoserver/fixtures/default.json"
  while [ $# -gt 0 ]; do
    case "$1" in
      --size) size="$2"; shift 2 ;;
      --lang) lang="$2"; shift 2 ;;
      --demo) demo="--demo"; shift ;;
      --guard) guard=1; shift ;;
      --objects) objects="$2"; shift 2 ;;
      --fixture) fixture="$2"; shift 2 ;;
      --) shift; break ;;
      *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
  done
  command -v openbox >/dev/null || { echo "[look] needs openbox, xdotool and imagemagick (apt-get install openbox xdotool imagemagick)" >&2; exit 1; }
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  if [ -n "$objects" ]; then
    fixture="$dir/account-$objects.json"
    [ -s "$fixture" ] || "$runtime/demoserver" --generate "$objects" >"$fixture"
  fi
  # The notices file keeps the server's notices across restart-server, as a
  # real server keeps them.
  echo "--fixture $fixture --notices-file $dir/notices.state $*" >"$dir/server-args"
  # Xvfb takes a free display itself and says which (-displayfd): a number
  # picked here could be taken meanwhile by a test's Xvfb, and the window
  # manager started below would then manage that test's windows.
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  echo $! >"$dir/xvfb.pid"
  for _ in $(seq 1 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  [ -s "$dir/display" ] || { echo "[look] Xvfb did not start" >&2; tail -5 "$dir/xvfb.log" >&2; exit 1; }
  display=":$(tr -dc '0-9' <"$dir/display")"
  DISPLAY="$display" openbox >"$dir/openbox.log" 2>&1 &
  echo $! >"$dir/openbox.pid"
  # A session folder used before still holds the ports of its last server.
  rm -f "$dir/ports"
  start_server
  read -r ws_port http_port <"$dir/ports"
  bash "$root/scripts/demo-profile.sh" "$dir/data" "$ws_port" "$http_port" $demo
  sed -i '/^GuardMode=/d' "$dir/data/Quillmar/options.ini"
  [ -z "$guard" ] || sed -i '/^\[General\]/a GuardMode=true' "$dir/data/Quillmar/options.ini"
  printf 'DISPLAY=%s\nXDG_DATA_HOME=%s\nLANG=%s\nWS=%s\nHTTP=%s\n' "$display" "$dir/data" "$lang" "$ws_port" "$http_port" >"$dir/env"
  # The client's own id goes into client.pid (not a subshell's), so stop ends it.
  (cd "$runtime" && { env DISPLAY="$display" QT_QPA_PLATFORM=xcb LANG="$lang" LC_ALL="$lang" \
     XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
     ./Quillmar >"$dir/client.log" 2>&1 & echo $! >"$dir/client.pid"; })
  echo "[look] $display $size $lang: ws $ws_port, http $http_port; logs in $dir"
  ;;
shot)
  # shellcheck disable=SC1091
  . "$dir/env"
  DISPLAY="$DISPLAY" import -window root "$dir/$1.png"
  echo "$dir/$1.png"
  ;;
do)
  . "$dir/env"
  DISPLAY="$DISPLAY" xdotool "$@"
  ;;
env)
  cat "$dir/env"
  ;;
restart-server)
  fresh=""
  if [ "${1:-}" = "--fresh" ]; then fresh=1; shift; fi
  kill "$(cat "$dir/server.pid")" 2>/dev/null || true
  wait "$(cat "$dir/server.pid")" 2>/dev/null || true
  # The process is not this shell's child: wait until it is gone and has
  # written its notices file.
  for _ in $(seq 1 100); do kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || break; sleep 0.1; done
  ports="$(cat "$dir/ports")"
  rm -f "$dir/ports"
  sleep "${1:-0}"
  echo "[look] demo server restarted${fresh:+ from scratch (no notices file)}" >>"$dir/demoserver.log"
  start_server "$ports" "$fresh"
  ;;
stop)
  # Each ends on SIGTERM as on its own end (the client and the demo server
  # remove what they made in the temporary folder); stop returns once they
  # are gone, so that the session folder can go too.
  for p in client server openbox xvfb; do
    [ -f "$dir/$p.pid" ] || continue
    pid="$(cat "$dir/$p.pid")"
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  ;;
*)
  sed -n '2,20p' "$0"; exit 2 ;;
esac
