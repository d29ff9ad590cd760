#!/usr/bin/env bash
# Measures the program on a desktop under Xvfb with a notification area:
#   1. start to window shown: from the launch of the program until its main
#      window is mapped (goal under 300 ms), median of several starts;
#   2. connected to the access server with a keep-alive every second, over
#      SECONDS_RUN (default 60) seconds: CPU share of one core (goal under 1 %)
#      and resident memory, compared with a minimal Qt Widgets window with a
#      tray icon measured the same way (goal at most 1.25 times its memory).
#
#   idle_measure.sh <build directory>
# Needs root (network namespaces for the server), Xvfb, openbox, trayer, xdotool.
set -euo pipefail

BUILD=$(realpath "${1:?usage: idle_measure.sh <build directory>}")
SECONDS_RUN=${SECONDS_RUN:-60}
STARTS=${STARTS:-7}
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
PROGRAM=$BUILD/app/zelvaro
MINIMAL=$BUILD/bench/app/zv_minimal_tray_window
SERVER=$BUILD/tools/access-server/zelvaro-access-server
for f in "$PROGRAM" "$MINIMAL" "$SERVER"; do [ -x "$f" ] || { echo "missing $f" >&2; exit 2; }; done

WORK=$(mktemp -d /tmp/zv-idle.XXXXXX)
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

source "$ROOT/tests/harness/xvfb.sh"
zv_start_xvfb "$WORK" 1024x768x24
openbox >"$WORK/openbox.log" 2>&1 &
PIDS+=($!)
trayer --edge top --align right --widthtype pixel --width 120 --height 24 \
  --SetDockType true --transparent false >"$WORK/trayer.log" 2>&1 &
PIDS+=($!)
sleep 1

now_ms() { date +%s%3N; }
CLK_TCK=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# A private copy of the program with its own settings file and store.
prepare_copy() {  # prepare_copy <dir> <server address> <port>
  mkdir -p "$1"
  cp "$PROGRAM" "$1/zelvaro"
  printf '[main]\nServerIP=%s\nServerPort=%d\nautoconn=0\nsavepassword=0\nreconnect=1\n' "$2" "$3" >"$1/zelvaro.ini"
}
run_copy() {  # run_copy <dir>: starts it, prints its pid
  (cd "$1" && HOME="$1" XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data" XDG_RUNTIME_DIR="$1" exec ./zelvaro) >"$1/log" 2>&1 &
  echo $!
}

# ---- 1. start to window shown --------------------------------------------------
times=()
for i in $(seq "$STARTS"); do
  d="$WORK/start$i"
  prepare_copy "$d" 127.0.0.1 $((20000 + RANDOM % 30000))
  t0=$(now_ms)
  pid=$(run_copy "$d")
  until xdotool search --onlyvisible --pid "$pid" --name "Доступ в интернет" >/dev/null 2>&1; do
    (($(now_ms) - t0 > 10000)) && { echo "window did not show" >&2; cat "$d/log"; exit 1; }
    sleep 0.002
  done
  times+=($(($(now_ms) - t0)))
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "start to window shown (ms, $STARTS starts): $sorted; median $median"

# ---- 2. connected and idle ------------------------------------------------------
cat >"$WORK/server.conf" <<'EOF'
[account bench]
password = bench
directions = Город, Интернет, Мир
alive-timeout = 30
handshake-timeout = 5
keepalive-interval = 1
cash = 125.50
cash-rate = 0.01
prepaid = 512
rate-up = 1500, 4000, 800
rate-down = 25000, 120000, 9000
EOF

measure() {  # measure <pid> <label>
  local pid=$1 label=$2 c0 c1 peak=0 r
  c0=$(cpu_ticks "$pid")
  for _ in $(seq "$SECONDS_RUN"); do
    sleep 1
    r=$(rss_kb "$pid")
    ((r > peak)) && peak=$r
  done
  c1=$(cpu_ticks "$pid")
  awk -v l="$label" -v d=$((c1 - c0)) -v hz="$CLK_TCK" -v s="$SECONDS_RUN" -v r="$peak" \
    'BEGIN {printf "%s: CPU %.2f %% of one core over %d s, peak RSS %d kB\n", l, 100 * d / hz / s, s, r}'
  echo "$peak" >"$WORK/rss.$label"
}

export -f measure prepare_copy run_copy now_ms cpu_ticks rss_kb
export WORK PROGRAM SECONDS_RUN CLK_TCK

PORT=$((20000 + RANDOM % 30000))
bash "$ROOT/tests/harness/netns.sh" --server "$SERVER" --config "$WORK/server.conf" --port "$PORT" --host-client -- \
  bash -c '
    set -euo pipefail
    d="$WORK/conn"
    prepare_copy "$d" "$ZV_SERVER_ADDR" "$ZV_PORT"
    pid=$(run_copy "$d")
    w=""
    for _ in $(seq 200); do
      w=$(xdotool search --onlyvisible --pid "$pid" --name "Доступ в интернет" 2>/dev/null | head -n1) && [ -n "$w" ] && break
      sleep 0.05
    done
    xdotool windowactivate --sync "$w"
    xdotool type --delay 20 bench; xdotool key Tab; xdotool type --delay 20 bench; xdotool key Return
    ok=0
    for _ in $(seq 100); do
      "$ZV_SERVER_BIN" --ctl "$ZV_CONTROL" status | grep -Eq "\"acks\":([3-9]|[1-9][0-9])" && { ok=1; break; }
      sleep 0.1
    done
    status=$("$ZV_SERVER_BIN" --ctl "$ZV_CONTROL" status)
    echo "server status before the measurement: ${status:0:400}"
    measure "$pid" zelvaro
    "$ZV_SERVER_BIN" --ctl "$ZV_CONTROL" status | head -c 400; echo
    kill "$pid"; wait "$pid" 2>/dev/null || true
  '

"$MINIMAL" >"$WORK/minimal.log" 2>&1 &
MPID=$!
PIDS+=("$MPID")
sleep 2
measure "$MPID" minimal
kill "$MPID"
"$MINIMAL" --label >"$WORK/minimal-label.log" 2>&1 &
MPID=$!
PIDS+=("$MPID")
sleep 2
SECONDS_RUN=5 measure "$MPID" minimal-label
awk -v a="$(cat "$WORK/rss.zelvaro")" -v b="$(cat "$WORK/rss.minimal")" -v c="$(cat "$WORK/rss.minimal-label")" \
  'BEGIN {printf "resident memory: zelvaro %d kB, minimal tray window %d kB (ratio %.2f), with one text label %d kB (ratio %.2f)\n", a, b, a / b, c, a / c}'
