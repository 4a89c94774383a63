#!/usr/bin/env bash
# The whole client against the demo server: starts the demo server with a
# generated account of N objects, runs the real client logged in to it and
# prints its resident memory (at login, 60 s, 180 s after it and the peak), its
# own CPU time per wall second and that of its window thread, read from /proc
# (the machine may be busy with other work: the load average is printed beside
# the figures), how long the window thread stood still (the client's event
# loop lag probe) and how long a pushed state takes to reach its row in the
# object list and its marker on the map page.
#
#   bench_client.sh [--objects "1000 20000 80000"] [--modes "map blank storm reconnect drop typing"]
#                   [--duration S] [--drop-after S] [--down S] [--report-every S]
#                   [--alarm-notices P] [--storm-notices P] [--gentle] [--offscreen]
#                   [--typing-after S] [--typing-after-load S] [--typing-rounds R]
#                   [--typing-digits D] [--typing-erase all|keys]
#                   [--parallel P] [--threads] [--keep]
#
# By default the workload is the demo server's own (what an operator meets):
# moving objects report every second, parked ones every 30 s, and a state
# raises an alarm notice (important: it pops up) with the chance 0.0005; the
# client runs under Xvfb (the xcb platform, OpenGL through Mesa), as on a
# desktop without a GPU driver.
# --gentle: the gentler workload of earlier figures: every object reports once
#   every 30 s and no alarm notices (--report-every 30 --alarm-notices 0).
# --report-every S / --alarm-notices P set the two apart (0 for report-every
#   is the demo server's own course).
# --offscreen runs the client on the offscreen platform with the software
#   Quick backend, as the tests do, instead of Xvfb.
# N may be "default" for the demo server's default account (about 50 objects).
# --parallel P runs up to P runs at once (each with its own demo server on free
#   ports); run the script under `taskset` to keep them off other work.
# --threads also prints the busiest threads of the second half of each run.
#
# Modes:
#   map        the map page from the demo server, markers on it;
#   blank      no usable map address (Map/Url=about:blank): the waiting page stays;
#   storm      as map, with an alarm storm: a state raises an alarm notice with
#              the chance --storm-notices (default 0.01, about 4 important
#              notices a second with 500 objects); the storm's cost is its
#              difference to the map run of the same N;
#   reconnect  as map; --drop-after seconds after login (default 50) the demo
#              server is stopped and started again on the same ports --down
#              seconds later (default 5): the client reconnects and reloads;
#   drop       the map page until --drop-after seconds after login, then the demo
#              server is stopped: the connection is lost for the rest of the run
#              and the client shows its waiting page while it tries to reconnect.
#   typing     as map, with a window manager (openbox) on the display: from
#              --typing-after seconds after login (default 90: the first load
#              of 80,000 objects is over) and once the object list has loaded
#              (or, with --typing-after-load, that many seconds after the
#              object list's first load ended), an operator types into
#              "Быстрый поиск" with xdotool, --typing-rounds rounds (default 4)
#              of --typing-digits digits (default 5) one every 0.4 s, each
#              followed by a pause of 2.5 s, a read-back of what the field
#              holds (the client's lag log notes every search it ran) and the
#              field emptied again (--typing-erase all: at once, the default;
#              keys: one Backspace every 0.4 s, then 2 s of pause); the run
#              ends after the last round. Printed: the
#              window thread's lag while typing (from the first key to the end
#              of the last round), the rounds whose every digit arrived, and
#              how long after a round's last key its whole text was searched.
#              Important notices keep arriving meanwhile and their window
#              ("Важное уведомление") is left open, as an operator busy with
#              a search would leave it; --alarm-notices 0 types without them.
#              Needs openbox and xdotool, and the Xvfb platform.
# CPU is printed for the whole run after login ("cpu"), for its second half
# ("idle", for drop: from 15 s after the server went away, once the client has
# settled into waiting for it) and for the window (GUI) thread over the same
# second half ("gui"). "slope" is the resident memory's trend over the second
# half in MB per minute (least squares over one sample a second).
# Lag: the client's probe (QUILLMAR_LAG_LOG) ticks every 10 ms on the window
# thread; a tick's lateness is how long the loop stood still. Printed from the
# end of the object list's first load to the end of the run: the 99th
# percentile and the longest, and the count of stalls over 100 and 250 ms; the
# longest stalls name what ran.
# Latency: the demo server logs each state it pushes (--push-log) and the
# client, given QUILLMAR_LATENCY_LOG, logs when the state reached its row and
# when its marker was run by the page; a state that only moves the event time
# (a parked object) changes no marker. A redraw of the whole set (the first
# load, a reconnect) shows every object's latest state afresh, also one whose
# marker it never changed: its stamps are logged apart and not counted.
# Percentiles are over the states matched.
# Build first with -DAPP_BUILD_BENCH=ON (or any build of Quillmar and demoserver).
set -euo pipefail

objects="1000 20000 80000"
modes="map blank storm reconnect"
duration=180
drop_after=50
down=5
report_every=0
alarm_notices=0.0005
storm_notices=0.01
parallel=1
typing_after=90
typing_after_load=""
typing_rounds=4
typing_digits=5
typing_erase=all
use_xvfb=1
keep=0
show_threads=0
while [ $# -gt 0 ]; do
  case "$1" in
    --objects) objects="$2"; shift 2 ;;
    --modes) modes="$2"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --drop-after) drop_after="$2"; shift 2 ;;
    --down) down="$2"; shift 2 ;;
    --report-every) report_every="$2"; shift 2 ;;
    --alarm-notices) alarm_notices="$2"; shift 2 ;;
    --storm-notices) storm_notices="$2"; shift 2 ;;
    --gentle) report_every=30; alarm_notices=0; shift ;;
    --parallel) parallel="$2"; shift 2 ;;
    --typing-after) typing_after="$2"; shift 2 ;;
    --typing-after-load) typing_after_load="$2"; shift 2 ;;
    --typing-rounds) typing_rounds="$2"; shift 2 ;;
    --typing-digits) typing_digits="$2"; shift 2 ;;
    --typing-erase) typing_erase="$2"; shift 2 ;;
    --xvfb) use_xvfb=1; shift ;;
    --offscreen) use_xvfb=0; shift ;;
    --keep) keep=1; shift ;;
    --threads) show_threads=1; shift ;;
    -h|--help) sed -n '2,84p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runtime="$build/runtime"
for program in "$runtime/Quillmar" "$runtime/demoserver"; do
  [ -x "$program" ] || { echo "missing $program: build first" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "python3 is needed for the latency figures" >&2; exit 1; }
if [[ " $modes " == *" typing "* ]]; then
  for program in openbox xdotool; do
    command -v "$program" >/dev/null || { echo "the typing mode needs $program (apt-get install openbox xdotool)" >&2; exit 1; }
  done
  [ "$use_xvfb" = 1 ] || { echo "the typing mode types on an X display: drop --offscreen" >&2; exit 1; }
fi
ticks=$(getconf CLK_TCK)

work="$(mktemp -d)"
cleanup() {
  local pid
  for pid in $(jobs -p); do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "$keep" = 1 ]; then echo "kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Resident memory in MB and the CPU ticks (user + system) of a process or thread.
rss_mb() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null || echo "-"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo ""; }
hwm_mb() { awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null || echo "-"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
gui_ticks() { awk '{ print $14 + $15 }' "/proc/$1/task/$1/stat" 2>/dev/null || echo 0; }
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

# Joins the demo server's push log with the client's stamps and prints
# "row|marker p50 p95 p99 max count of pushed", in ms. Pushes of the last 5 s
# (which may not have arrived when the client was stopped) count in neither.
latency() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
pushes_path, stamps_path, end_ms = sys.argv[1], sys.argv[2], int(sys.argv[3])
sent = {}
try:
    for line in open(pushes_path):
        f = line.split()
        if len(f) == 5 and f[0] == "push":
            sent.setdefault((f[1], f[2]), int(f[4]))
except OSError:
    pass
seen = {"row": {}, "marker": {}}
try:
    for line in open(stamps_path):
        f = line.split()
        if len(f) == 4 and f[0] in seen:
            seen[f[0]].setdefault((f[1], f[2]), int(f[3]))
except OSError:
    pass
counted = {k: v for k, v in sent.items() if v <= end_ms - 5000}
for what in ("row", "marker"):
    lat = sorted(seen[what][k] - v for k, v in counted.items() if k in seen[what] and seen[what][k] >= v - 1000)
    if not lat:
        print(what, "- - - -", 0, len(counted))
        continue
    pick = lambda p: lat[min(len(lat) - 1, int(p * len(lat)))]
    print(what, pick(0.50), pick(0.95), pick(0.99), lat[-1], len(lat), len(counted))
PY
}

# The lag probe's figures from the end of the object list's first load to the
# end of the measurement (before the client is told to quit: its teardown is
# not the operator's work): "p99 max stalls-over-100 stalls-over-250 ticks",
# in ms. A stall counts when it began after the first load ended and before
# the end.
lag_figures() {
  python3 - "$1" "$2" <<'PY'
import sys
end = int(sys.argv[2])
start, lags = None, []
try:
    lines = [l.split() for l in open(sys.argv[1])]
except OSError:
    lines = []
for f in lines:
    if len(f) == 3 and f[0] == "mark" and f[1] == "tree-loaded" and start is None:
        start = int(f[2])
# A tick comes TickMs after the one before plus its lateness; a stall counts
# when it began after the first load ended.
for f in lines:
    if f and f[0] == "lags" and len(f) > 2:
        t = int(f[1])
        for v in map(int, f[2:]):
            t += 10 + v
            if (start is None or t - v >= start) and t - v < end:
                lags.append(v)
if not lags:
    print("- - - - 0")
else:
    lags.sort()
    print(lags[min(len(lags) - 1, int(0.99 * len(lags)))], lags[-1],
          sum(1 for v in lags if v > 100), sum(1 for v in lags if v > 250), len(lags))
PY
}

# The three longest stalls after the first load and before the end, with what ran in each.
longest_stalls() {
  python3 - "$1" "$2" <<'PY'
import sys
end = int(sys.argv[2])
start, stalls = None, []
try:
    lines = [l.split() for l in open(sys.argv[1])]
except OSError:
    lines = []
for f in lines:
    if len(f) == 3 and f[0] == "mark" and f[1] == "tree-loaded" and start is None:
        start = int(f[2])
for f in lines:
    if len(f) >= 5 and f[0] == "stall" and (start is None or int(f[1]) - int(f[2]) >= start) \
            and int(f[1]) - int(f[2]) < end:
        stalls.append((int(f[2]), " ".join(f[4:])))
stalls.sort(reverse=True)
print("; ".join("%d ms %s" % s for s in stalls[:3]))
PY
}

# The least-squares slope of "seconds kilobytes" samples, in MB per minute.
slope() {
  awk 'NF == 2 { n++; sx += $1; sy += $2; sxx += $1 * $1; sxy += $1 * $2 }
       END { d = n * sxx - sx * sx; if (n < 10 || d == 0) print "-"; else printf "%.2f", (n * sxy - sx * sy) / d * 60 / 1024 }' "$1"
}

# The operator of the typing mode: clicks into the quick search field (where
# the client's lag log says it is), types --typing-rounds rounds of
# --typing-digits digits one every 0.4 s, reads back after each what the
# client searched for last and empties the field (at once or key by key).
# Writes "start", "key", "typed" and "end" lines with ms since the epoch to $2.
type_into_search() {
  local lag="$1" log="$2"
  local x y w h
  read -r x y w h < <(awk '$1 == "note" && $2 == "search-field" { x = $4; y = $5; w = $6; h = $7 }
                           END { print x, y, w, h }' "$lag")
  if [ -z "$h" ]; then
    echo "no search field noted in $lag" >"$log"
    return 1
  fi
  local refocus=1
  # The field, clicked near its right end (left of the clear button): the
  # cursor goes behind the text typed so far.
  focus_field() {
    xdotool mousemove $((x + w - 40)) $((y + h / 2)) click 1
    sleep 0.1
    xdotool key End
    refocus=0
  }
  echo "start $(now_ms)" >"$log"
  local round i digit typed
  for round in $(seq 1 "$typing_rounds"); do
    typed=""
    for i in $(seq 0 $((typing_digits - 1))); do
      [ "$refocus" = 1 ] && focus_field
      digit=$(( (round + i) % 10 ))
      # Stamped before it is sent: the client may search before xdotool returns.
      echo "key $(now_ms) $digit" >>"$log"
      xdotool key "$digit"
      typed="$typed$digit"
      sleep 0.4
    done
    echo "typed $(now_ms) $typed" >>"$log"
    sleep 2.5
    echo "read $(now_ms)" >>"$log"
    [ "$refocus" = 1 ] && focus_field
    if [ "$typing_erase" = keys ]; then
      for i in $(seq 1 "$typing_digits"); do
        echo "erase $(now_ms)" >>"$log"
        xdotool key BackSpace
        sleep 0.4
      done
    else
      xdotool key ctrl+a BackSpace
    fi
    sleep 2
  done
  echo "end $(now_ms)" >>"$log"
}

# The typing mode's figures: "p99 max stalls-over-100 stalls-over-250 ticks
# rounds-whole rounds slowest-ms what-was-held longest-stalls", the lag in ms from the first
# key to the end; a round is whole when the last search noted before its
# read-back is the text typed; slowest: the longest time from a round's last
# key to the search of its whole text.
typing_figures() {
  python3 - "$1" "$2" <<'PY'
import sys
lag_path, typing_path = sys.argv[1], sys.argv[2]
try:
    typing = [l.split() for l in open(typing_path)]
    lines = [l.rstrip("\n").split(" ", 3) for l in open(lag_path)]
except OSError:
    print("- - - - 0 0 0 - - -")
    sys.exit()
start = next((int(f[1]) for f in typing if f and f[0] == "start"), None)
end = next((int(f[1]) for f in typing if f and f[0] == "end"), None)
if start is None or end is None:
    print("- - - - 0 0 0 - - -")
    sys.exit()
lags = []
for f in lines:
    if f[0] == "lags":
        parts = (" ".join(f)).split()
        t = int(parts[1])
        for v in map(int, parts[2:]):
            t += 10 + v
            if start <= t - v < end:
                lags.append(v)
notes = [(int(f[2]), f[3] if len(f) > 3 else "") for f in lines if f[0] == "note" and len(f) > 2 and f[1] == "quick-search"]
stalls = []
for f in lines:
    parts = (" ".join(f)).split()
    if len(parts) >= 5 and parts[0] == "stall" and start <= int(parts[1]) - int(parts[2]) < end:
        stalls.append((int(parts[2]), int(parts[3]), parts[4]))
stalls.sort(reverse=True)
worst = ",".join("%d:%d:%s" % s for s in stalls[:3]) or "-"
rounds, whole, slowest, held = 0, 0, 0, []
typed_at = None
last_key = None
for f in typing:
    if not f:
        continue
    if f[0] == "key":
        last_key = int(f[1])
    elif f[0] == "typed":
        typed_at, text = last_key, f[2]
    elif f[0] == "read" and typed_at is not None:
        rounds += 1
        read = int(f[1])
        shown = [t for ms, t in notes if ms <= read]
        last = shown[-1] if shown else ""
        if last == text:
            whole += 1
        else:
            held.append(last or "(empty)")
        done = [ms for ms, t in notes if t == text and ms >= typed_at]
        slowest = max(slowest, (done[0] - typed_at) if done else read - typed_at)
        typed_at = None
lags.sort()
if lags:
    print(lags[min(len(lags) - 1, int(0.99 * len(lags)))], lags[-1], sum(1 for v in lags if v > 100),
          sum(1 for v in lags if v > 250), len(lags), whole, rounds, slowest, ",".join(held) or "-", worst)
else:
    print("- - - - 0", whole, rounds, slowest, ",".join(held) or "-", worst)
PY
}

stop_run() {
  [ -n "${typer_pid:-}" ] && kill "$typer_pid" 2>/dev/null || true
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${client_pid:-}" ] && kill "$client_pid" 2>/dev/null || true
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}

# One run: N objects, one mode; the figures go to $run/result as shell
# assignments, the log files stay in $run.
run_one() {
  local n="$1" mode="$2" fixture="$3"
  local run="$work/$n-$mode"
  # Not local: each run has its own subshell, whose exit stops what it started.
  server_pid="" client_pid="" xvfb_pid="" wm_pid="" typer_pid=""
  mkdir -p "$run"
  trap stop_run EXIT
  trap 'exit 130' INT TERM

  if [ "$use_xvfb" = 1 ]; then
    # Xvfb takes a free display itself and says which: a number picked here
    # could be a test's display, whose windows the window manager would then take.
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$run/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do [ -s "$run/display" ] && break; sleep 0.1; done
    [ -s "$run/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    local display=":$(tr -dc '0-9' <"$run/display")"
    export DISPLAY="$display" QT_QPA_PLATFORM=xcb
    if [ "$mode" = typing ]; then
      openbox >"$run/openbox.log" 2>&1 &
      wm_pid=$!
      sleep 0.5
    fi
  else
    # As the tests run it: no OpenGL, the object list's Quick scene in software.
    export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
  fi

  local chance="$alarm_notices"
  [ "$mode" = storm ] && chance="$storm_notices"
  start_server() {
    "$runtime/demoserver" --port "${1:-0}" --http-port "${2:-0}" --port-file "$run/ports" --fixture "$fixture" \
      --notices-file "$run/notices.state" \
      --report-every "$report_every" --alarm-notices "$chance" --push-log "$run/pushes.log" >>"$run/demoserver.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 1 300); do
      [ -s "$run/ports" ] && break
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -s "$run/ports" ]
  }
  if ! start_server; then
    echo "$n $mode: the demo server did not start (see $run/demoserver.log)" >&2
    return 1
  fi
  local ws_port http_port
  read -r ws_port http_port <"$run/ports"
  bash "$root/scripts/demo-profile.sh" "$run/data" "$ws_port" "$http_port" >/dev/null
  local ini="$run/data/Quillmar/options.ini"
  sed -i 's/^\[General\]$/[General]\nVerbose=1/' "$ini"
  [ "$mode" = blank ] && sed -i 's|^Url=.*|Url=about:blank|' "$ini"
  # The offscreen platform has no OpenGL: without this the client would
  # relaunch itself in software OpenGL, out of the benchmark's sight.
  [ "$use_xvfb" = 0 ] && sed -i 's/^\[General\]$/[General]\nSoftOpenGL=true/' "$ini"

  # Line-buffered output, so that the log shows the login when it happens.
  (cd "$runtime" && XDG_DATA_HOME="$run/data" QUILLMAR_LATENCY_LOG="$run/stamps.log" QUILLMAR_LAG_LOG="$run/lag.log" \
     exec stdbuf -oL ./Quillmar >"$run/client.log" 2>&1) &
  client_pid=$!
  local started login_ms=""
  started=$(now_ms)
  while kill -0 "$client_pid" 2>/dev/null; do
    if grep -q '\[MainWindow\] Start' "$run/client.log"; then login_ms=$(now_ms); break; fi
    [ $(( $(now_ms) - started )) -gt 120000 ] && break
    sleep 0.2
  done
  if [ -z "$login_ms" ]; then
    echo "$n $mode: no login within 120 s (see $run/client.log)" >&2
    return 1
  fi
  local rss_login cpu_login
  rss_login=$(rss_mb "$client_pid")
  cpu_login=$(cpu_ticks "$client_pid")
  local rss60="-" rss180="-" half_ticks="" half_gui="" half_ms="" dropped=0 elapsed kb restart_at=0 drop_ms=""
  local typing_started=0
  local half=$(( duration / 2 ))
  # A lost connection is measured once the client has settled into waiting (the reset after the loss,
  # the toast's pulses and the waiting page's first seconds are over); a reconnect from the drop on.
  [ "$mode" = drop ] && half=$(( drop_after + 15 ))
  [ "$mode" = reconnect ] && half=$drop_after
  : >"$run/rss-half"
  : >"$run/rss-all"
  while :; do
    sleep 1
    kill -0 "$client_pid" 2>/dev/null || { echo "$n $mode: the client ended (see $run/client.log)" >&2; return 1; }
    elapsed=$(( ($(now_ms) - login_ms) / 1000 ))
    kb=$(rss_kb "$client_pid")
    [ -n "$kb" ] && echo "$elapsed $kb" >>"$run/rss-all"
    [ "$elapsed" -ge 60 ] && [ "$rss60" = "-" ] && rss60=$(rss_mb "$client_pid")
    [ "$elapsed" -ge 180 ] && [ "$rss180" = "-" ] && rss180=$(rss_mb "$client_pid")
    if { [ "$mode" = drop ] || [ "$mode" = reconnect ]; } && [ "$dropped" = 0 ] && [ "$elapsed" -ge "$drop_after" ]; then
      kill "$server_pid" 2>/dev/null || true
      wait "$server_pid" 2>/dev/null || true
      server_pid=""
      dropped=1
      drop_ms=$(now_ms)
      restart_at=$(( elapsed + down ))
    fi
    if [ "$mode" = reconnect ] && [ "$dropped" = 1 ] && [ "$elapsed" -ge "$restart_at" ]; then
      rm -f "$run/ports"
      start_server "$ws_port" "$http_port" || echo "$n $mode: the demo server did not start again" >&2
      dropped=2
    fi
    if [ "$elapsed" -ge "$half" ]; then
      if [ -z "$half_ticks" ]; then
        half_ticks=$(cpu_ticks "$client_pid")
        half_gui=$(gui_ticks "$client_pid")
        half_ms=$(now_ms)
        thread_ticks "$client_pid" >"$run/threads-half"
      fi
      [ -n "$kb" ] && echo "$elapsed $kb" >>"$run/rss-half"
    fi
    if [ "$mode" = typing ]; then
      local loaded_ms=""
      loaded_ms=$(awk '$1 == "mark" && $2 == "tree-loaded" { print $3; exit }' "$run/lag.log" 2>/dev/null || true)
      local typing_due=0
      if [ -n "$loaded_ms" ]; then
        if [ -n "$typing_after_load" ]; then
          [ $(( $(now_ms) - loaded_ms )) -ge $(( typing_after_load * 1000 )) ] && typing_due=1
        else
          [ "$elapsed" -ge "$typing_after" ] && typing_due=1
        fi
      fi
      if [ "$typing_started" = 0 ] && [ "$typing_due" = 1 ]; then
        type_into_search "$run/lag.log" "$run/typing.log" &
        typer_pid=$!
        typing_started=1
      elif [ "$typing_started" = 1 ] && ! kill -0 "$typer_pid" 2>/dev/null; then
        typer_pid=""
        break
      fi
    fi
    [ "$elapsed" -ge "$duration" ] && break
  done
  local end_ticks end_gui end_ms peak cpu idle="-" gui="-"
  end_ticks=$(cpu_ticks "$client_pid")
  end_gui=$(gui_ticks "$client_pid")
  thread_ticks "$client_pid" >"$run/threads-end"
  end_ms=$(now_ms)
  peak=$(hwm_mb "$client_pid")
  # What of the resident memory is the process's own (heap, stacks, page caches) and what mapped files.
  local split
  split=$(awk '/^Anonymous:/ { a = $2 } /^Rss:/ { r = $2 } END { if (r) printf "%.0f MB own, %.0f MB of files", a / 1024, (r - a) / 1024 }' \
    "/proc/$client_pid/smaps_rollup" 2>/dev/null || true)
  cpu=$(percent $(( end_ticks - cpu_login )) $(( end_ms - login_ms )))
  if [ -n "$half_ticks" ]; then
    idle=$(percent $(( end_ticks - half_ticks )) $(( end_ms - half_ms )))
    gui=$(percent $(( end_gui - half_gui )) $(( end_ms - half_ms )))
  fi
  local threads=""
  if [ "$show_threads" = 1 ] && [ -s "$run/threads-half" ]; then
    # The busiest threads in the second half, as "name:percent".
    threads=$(join "$run/threads-half" "$run/threads-end" 2>/dev/null |
      awk -v ms=$(( end_ms - half_ms )) -v hz="$ticks" '{ p = 100 * ($5 - $3) / hz / (ms / 1000); if (p >= 0.5) printf "%s:%.1f\n", $2, p }' |
      sort -t: -k2 -nr | head -8 | tr '\n' ' ')
  fi
  stop_run
  client_pid="" server_pid="" xvfb_pid="" wm_pid="" typer_pid=""
  local typing="- - - - 0 0 0 - - -"
  [ "$mode" = typing ] && typing=$(typing_figures "$run/lag.log" "$run/typing.log")
  local after_drop="-"
  [ -n "$drop_ms" ] && after_drop=$(awk -v from=$drop_after 'NF == 2 && $1 >= from && $2 > m { m = $2 } END { if (m) printf "%.0f", m / 1024; else print "-" }' "$run/rss-all")
  local lags stalls notices
  lags=$(lag_figures "$run/lag.log" "$end_ms")
  stalls=$(longest_stalls "$run/lag.log" "$end_ms")
  notices=$(awk -v ms=$(( end_ms - login_ms )) '$1 == "notice" { n++ } END { if (ms > 0) printf "%.1f", n / (ms / 1000); else print "-" }' "$run/pushes.log" 2>/dev/null || echo "-")
  local latencies row_lat marker_lat
  latencies=$(latency "$run/pushes.log" "$run/stamps.log" "$end_ms")
  row_lat=$(awk '$1 == "row" { $1 = ""; print }' <<<"$latencies")
  marker_lat=$(awk '$1 == "marker" { $1 = ""; print }' <<<"$latencies")
  {
    printf 'n=%q mode=%q rss_login=%q rss60=%q rss180=%q peak=%q cpu=%q idle=%q gui=%q load=%q\n' \
      "$n" "$mode" "$rss_login" "$rss60" "$rss180" "$peak" "$cpu" "$idle" "$gui" "$(load1)"
    printf 'slope=%q threads=%q split=%q after_drop=%q notices=%q\n' "$(slope "$run/rss-half")" "$threads" "$split" \
      "$after_drop" "$notices"
    printf 'lag=(%s) stalls=%q\n' "$lags" "$stalls"
    printf 'row_lat=(%s) marker_lat=(%s)\n' "$row_lat" "$marker_lat"
    # Quoted word by word: the names of what ran hold characters the shell reads.
    local -a typing_words
    read -ra typing_words <<<"$typing"
    printf 'typing=(%s)\n' "$(printf '%q ' "${typing_words[@]}")"
  } >"$run/result"
}

print_run() {
  local n mode rss_login rss60 rss180 peak cpu idle gui load slope threads split row_lat marker_lat after_drop notices lag stalls typing
  # shellcheck disable=SC1090
  . "$1"
  printf '%-6s %-9s %8s %8s %8s %8s %7s %7s %6s %7s %6s\n' "$n" "$mode" "$rss_login" "$rss60" "$rss180" "$peak" \
    "$cpu" "$idle" "$gui" "$slope" "$load"
  printf '       window thread lag ms after the first load: p99 %s max %s, %s stalls over 100 ms, %s over 250 ms (%s ticks)\n' "${lag[@]}"
  [ -n "$stalls" ] && echo "       longest: $stalls"
  if [ "$mode" = typing ]; then
    printf '       while typing: lag p99 %s max %s, %s stalls over 100 ms, %s over 250 ms (%s ticks)\n' "${typing[@]:0:5}"
    printf '       rounds with every digit in the field: %s of %s; whole text searched at most %s ms after the last key\n' \
      "${typing[@]:5:3}"
    [ "${typing[8]}" != "-" ] && echo "       fields held instead: ${typing[8]}"
    # "lateness:longest delivery:what" of the three longest stalls while typing.
    [ "${typing[9]:--}" != "-" ] && echo "       longest while typing: ${typing[9]//,/; }"
  fi
  [ "$after_drop" != "-" ] && echo "       resident peak after the drop: $after_drop MB"
  [ "$notices" != "-" ] && [ "$notices" != "0.0" ] && echo "       important notices: $notices a second"
  printf '       push-to-row    ms: p50 %s p95 %s p99 %s max %s (%s of %s pushed)\n' "${row_lat[@]}"
  [ "$mode" = blank ] ||
    printf '       push-to-marker ms: p50 %s p95 %s p99 %s max %s (%s of %s pushed)\n' "${marker_lat[@]}"
  [ -n "$split" ] && echo "       resident at the end: $split"
  [ -n "$threads" ] && echo "       threads: $threads"
  return 0
}

table_line() {
  local n mode rss_login rss60 rss180 peak cpu idle gui load slope threads split row_lat marker_lat after_drop notices lag stalls typing
  # shellcheck disable=SC1090
  . "$1"
  local marker50="-" marker95="-"
  [ "$mode" = blank ] || { marker50=${marker_lat[0]}; marker95=${marker_lat[1]}; }
  # The typing mode's lag is the one while typing.
  [ "$mode" = typing ] && lag=("${typing[@]:0:5}")
  echo "| $n | $mode | $rss_login | $rss60 | $rss180 | $peak | $after_drop | $slope | $cpu | $gui | ${lag[0]} | ${lag[1]} | ${lag[2]} | ${row_lat[0]} | ${row_lat[1]} | $marker50 | $marker95 | $notices | $load |"
}

workload="the demo server's own (moving objects report every second, parked ones every 30 s)"
[ "$report_every" != 0 ] && workload="every object reports once every ${report_every} s"
workload="$workload; alarm notices: $alarm_notices a state (storm: $storm_notices)"
platform="Xvfb (xcb, Mesa OpenGL)"
[ "$use_xvfb" = 0 ] && platform="offscreen (software Quick)"

printf '%-6s %-9s %8s %8s %8s %8s %7s %7s %6s %7s %6s\n' objects mode login_MB 60s_MB 180s_MB peak_MB cpu_% idle_% gui_% MB/min load
runs=()
for n in $objects; do
  if [ "$n" = default ]; then
    fixture="$root/tools/demoserver/fixtures/default.json"
  else
    fixture="$work/account-$n.json"
    "$runtime/demoserver" --generate "$n" --seed 1 >"$fixture" 2>>"$work/generate.log"
  fi
  for mode in $modes; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 1; done
    runs+=("$work/$n-$mode/result")
    ( run_one "$n" "$mode" "$fixture" && print_run "$work/$n-$mode/result" ) &
  done
done
wait

echo
echo "Workload: $workload; client on $platform; runs of ${duration} s."
echo "Resident memory in MB after login (\"after drop\": the peak from the drop on); CPU in % of one core (the window"
echo "thread over the second half, for reconnect from the drop on); window thread lag after the first load in ms;"
echo "latency from the demo server's push to the row and to the marker the page ran, in ms; important notices a second."
echo
echo "| N | mode | RSS login | RSS 60 s | RSS 180 s | RSS peak | peak after drop | MB/min (2nd half) | CPU avg % | window thread % | lag p99 | lag max | stalls >100 ms | row p50 | row p95 | marker p50 | marker p95 | notices/s | load |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for result in "${runs[@]}"; do
  [ -s "$result" ] && table_line "$result"
done
exit 0
