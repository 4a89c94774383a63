#!/usr/bin/env bash
# The whole client against the demo server: starts the demo server with a
# generated account of N objects, runs the real client logged in to it and
# prints its resident memory (at login, 60 s, 180 s after it and the peak) and
# its own CPU time per wall second, read from /proc (the machine may be busy
# with other work: the load average is printed beside the figures).
#
#   bench_client.sh [--objects "1000 5000 20000"] [--modes "map blank drop"]
#                   [--duration S] [--drop-after S] [--xvfb] [--threads] [--keep]
#
# N may be "default" for the demo server's default account (about 50 objects).
# --threads also prints the busiest threads of the second half of each run.
#
# Modes:
#   map    the map page from the demo server, markers on it;
#   blank  no usable map address (Map/Url=about:blank): the waiting page stays;
#   drop   the map page until --drop-after seconds after login, then the demo
#          server is stopped: the connection is lost for the rest of the run
#          and the client shows its waiting page while it tries to reconnect.
# CPU is printed for the whole run after login ("cpu") and for its second half
# ("idle", for drop: from 15 s after the server went away, once the client has
# settled into waiting for it).
# The client runs on the offscreen platform unless --xvfb is given.
# Build first with -DAPP_BUILD_BENCH=ON (or any build of Quillmar and demoserver).
set -euo pipefail

objects="1000 5000 20000"
modes="map blank"
duration=180
drop_after=30
use_xvfb=0
keep=0
show_threads=0
while [ $# -gt 0 ]; do
  case "$1" in
    --objects) objects="$2"; shift 2 ;;
    --modes) modes="$2"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --drop-after) drop_after="$2"; shift 2 ;;
    --xvfb) use_xvfb=1; shift ;;
    --keep) keep=1; shift ;;
    --threads) show_threads=1; shift ;;
    -h|--help) sed -n '2,26p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runtime="$build/runtime"
for program in "$runtime/Quillmar" "$runtime/demoserver"; do
  [ -x "$program" ] || { echo "missing $program: build first" >&2; exit 1; }
done
ticks=$(getconf CLK_TCK)

work="$(mktemp -d)"
server_pid=""
client_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ "$keep" = 1 ]; then echo "kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ "$use_xvfb" = 1 ]; then
  display=":$((90 + RANDOM % 400))"
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  export DISPLAY="$display" QT_QPA_PLATFORM=xcb
else
  # As the tests run it: no OpenGL, the object list's Quick scene in software.
  export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
fi

# Resident memory in MB and the CPU ticks (user + system) of a process.
rss_mb() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null || echo "-"; }
hwm_mb() { awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null || echo "-"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
now_ms() { date +%s%3N; }
percent() { awk -v t="$1" -v ms="$2" -v hz="$ticks" 'BEGIN { if (ms <= 0) print "-"; else printf "%.1f", 100 * t / hz / (ms / 1000) }'; }
load1() { cut -d' ' -f1 /proc/loadavg; }
# "tid name ticks" of every thread, sorted by tid for join.
thread_ticks() {
  for t in /proc/"$1"/task/*; do
    [ -r "$t/stat" ] || continue
    printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm")" "$(awk '{ print $14 + $15 }' "$t/stat")"
  done 2>/dev/null | sort -k1,1
}

start_server() {
  "$runtime/demoserver" --port "${1:-0}" --http-port "${2:-0}" --port-file "$run/ports" --fixture "$fixture" \
    >>"$run/demoserver.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 300); do
    [ -s "$run/ports" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the demo server did not start (see $run/demoserver.log)" >&2
  return 1
}

printf '%-6s %-6s %8s %8s %8s %8s %7s %7s %6s\n' objects mode login_MB 60s_MB 180s_MB peak_MB cpu_% idle_% load
for n in $objects; do
  if [ "$n" = default ]; then
    fixture="$root/tools/demoserver/fixtures/default.json"
  else
    fixture="$work/account-$n.json"
    "$runtime/demoserver" --generate "$n" --seed 1 >"$fixture"
  fi
  for mode in $modes; do
    run="$work/$n-$mode"
    mkdir -p "$run"
    rm -f "$run/ports"
    start_server
    read -r ws_port http_port <"$run/ports"
    bash "$root/scripts/demo-profile.sh" "$run/data" "$ws_port" "$http_port" >/dev/null
    ini="$run/data/Quillmar/options.ini"
    sed -i 's/^\[General\]$/[General]\nVerbose=1/' "$ini"
    [ "$mode" = blank ] && sed -i 's|^Url=.*|Url=about:blank|' "$ini"
    # The offscreen platform has no OpenGL: without this the client would
    # relaunch itself in software OpenGL, out of the benchmark's sight.
    [ "$use_xvfb" = 0 ] && sed -i 's/^\[General\]$/[General]\nSoftOpenGL=true/' "$ini"

    # Line-buffered output, so that the log shows the login when it happens.
    (cd "$runtime" && XDG_DATA_HOME="$run/data" exec stdbuf -oL ./Quillmar >"$run/client.log" 2>&1) &
    client_pid=$!
    started=$(now_ms)
    login_ms=""
    while kill -0 "$client_pid" 2>/dev/null; do
      if grep -q '\[MainWindow\] Start' "$run/client.log"; then login_ms=$(now_ms); break; fi
      [ $(( $(now_ms) - started )) -gt 120000 ] && break
      sleep 0.2
    done
    if [ -z "$login_ms" ]; then
      echo "$n $mode: no login within 120 s (see $run/client.log)" >&2
      kill "$client_pid" "$server_pid" 2>/dev/null || true
      wait "$client_pid" "$server_pid" 2>/dev/null || true
      client_pid="" server_pid=""
      continue
    fi
    rss_login=$(rss_mb "$client_pid")
    cpu_login=$(cpu_ticks "$client_pid")
    rss60="-" rss180="-" half_ticks="" half_ms="" dropped=0
    half=$(( duration / 2 ))
    # A lost connection is measured once the client has settled into waiting (the reset after the loss,
    # the toast's pulses and the waiting page's first seconds are over).
    [ "$mode" = drop ] && half=$(( drop_after + 15 ))
    while :; do
      sleep 1
      kill -0 "$client_pid" 2>/dev/null || { echo "$n $mode: the client ended (see $run/client.log)" >&2; break; }
      elapsed=$(( ($(now_ms) - login_ms) / 1000 ))
      [ "$elapsed" -ge 60 ] && [ "$rss60" = "-" ] && rss60=$(rss_mb "$client_pid")
      [ "$elapsed" -ge 180 ] && [ "$rss180" = "-" ] && rss180=$(rss_mb "$client_pid")
      if [ "$mode" = drop ] && [ "$dropped" = 0 ] && [ "$elapsed" -ge "$drop_after" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
        dropped=1
      fi
      if [ "$elapsed" -ge "$half" ] && [ -z "$half_ticks" ]; then
        half_ticks=$(cpu_ticks "$client_pid")
        half_ms=$(now_ms)
        thread_ticks "$client_pid" >"$run/threads-half"
      fi
      [ "$elapsed" -ge "$duration" ] && break
    done
    end_ticks=$(cpu_ticks "$client_pid")
    thread_ticks "$client_pid" >"$run/threads-end"
    end_ms=$(now_ms)
    peak=$(hwm_mb "$client_pid")
    cpu=$(percent $(( end_ticks - cpu_login )) $(( end_ms - login_ms )))
    idle="-"
    [ -n "$half_ticks" ] && idle=$(percent $(( end_ticks - half_ticks )) $(( end_ms - half_ms )))
    printf '%-6s %-6s %8s %8s %8s %8s %7s %7s %6s\n' "$n" "$mode" "$rss_login" "$rss60" "$rss180" "$peak" "$cpu" "$idle" "$(load1)"
    if [ "$show_threads" = 1 ] && [ -s "$run/threads-half" ]; then
      # The busiest threads in the second half, as "name:percent".
      join "$run/threads-half" "$run/threads-end" 2>/dev/null |
        awk -v ms=$(( end_ms - half_ms )) -v hz="$ticks" '{ p = 100 * ($5 - $3) / hz / (ms / 1000); if (p >= 0.5) printf "%s:%.1f\n", $2, p }' |
        sort -t: -k2 -nr | head -8 | tr '\n' ' ' | sed 's/^/       threads: /'
      echo
    fi
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
    client_pid=""
    if [ -n "$server_pid" ]; then
      kill "$server_pid" 2>/dev/null || true
      wait "$server_pid" 2>/dev/null || true
      server_pid=""
    fi
  done
done
echo "Push-to-row and push-to-marker latency are not measured yet."
