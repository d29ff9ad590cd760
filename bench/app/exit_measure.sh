#!/usr/bin/env bash
# Measures the exit on a desktop (Xvfb, openbox, trayer), connected to the
# access server in a network namespace: from the close request (through the
# window manager) to the main window unmapped, to the icon gone from the
# notification area, and to the end of the process; with the server
# answering the disconnect exchange, and with it silent. Goal: the window is
# unmapped within 100 ms of the request in both cases.
#
#   exit_measure.sh <build directory>      (RUNS=5 by default)
# Needs root (network namespaces), Xvfb, openbox, trayer, xdotool, wmctrl.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)

if [ -z "${ZV_IN_CLIENT_NS:-}" ]; then
  BUILD=$(realpath "${1:?usage: exit_measure.sh <build directory>}")
  PROGRAM=$BUILD/app/zelvaro
  SERVER=$BUILD/tools/access-server/zelvaro-access-server
  for f in "$PROGRAM" "$SERVER"; do [ -x "$f" ] || { echo "missing $f" >&2; exit 2; }; done
  if [ -z "${ZV_NS_CLIENT:-}" ]; then
    # First the namespaces and the server, then this script again inside
    # the client namespace.
    exec bash "$ROOT/tests/harness/netns.sh" --server "$SERVER" --config "$ROOT/tests/e2e/e2e.conf" -- \
      bash "$0" "$BUILD"
  fi
  exec env ZV_IN_CLIENT_NS=1 ip netns exec "$ZV_NS_CLIENT" bash "$0" "$BUILD"
fi

BUILD=$1
PROGRAM=$BUILD/app/zelvaro
RUNS=${RUNS:-5}
source "$ROOT/tests/harness/desktop.sh"
zv_need_tools Xvfb openbox trayer xdotool xwininfo wmctrl

WORK=$(mktemp -d /tmp/zv-exit.XXXXXX)
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

ctl() { "$ZV_SERVER_BIN" --ctl "$ZV_CONTROL" "$@" >/dev/null; }
established() { "$ZV_SERVER_BIN" --ctl "$ZV_CONTROL" status | grep -q '"phase":"established"'; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

zv_start_desktop

one_exit() {  # one_exit <silent|answering>: prints "unmapped icon-gone ended" in ms
  zv_start_program "$PROGRAM" "ServerIP=$ZV_SERVER_ADDR" "ServerPort=$ZV_PORT"
  wait_for 10000 docked || { echo "the icon did not dock" >&2; return 1; }
  wait_for 5000 main_window >/dev/null || { echo "no main window" >&2; return 1; }
  local w unmapped gone ended
  w=$(main_window)
  zv_log_in "$w" alice 'Wonder land 42'
  wait_for 10000 established || { echo "no session" >&2; return 1; }
  sleep 1.5  # a keep-alive or two
  [ "$1" = silent ] && ctl silent on
  local requested
  requested=$(now_ms)
  wmctrl -c 'Доступ в интернет'
  # One check per loop, the cheapest first, so that each time is taken
  # within a few milliseconds of the change.
  until ! viewable "$w" || ! kill -0 "$ZELVARO" 2>/dev/null; do
    (($(now_ms) - requested > 10000)) && { echo "the window stayed" >&2; return 1; }
  done
  unmapped=$(($(now_ms) - requested))
  until ! docked || ! kill -0 "$ZELVARO" 2>/dev/null; do :; done
  gone=$(($(now_ms) - requested))
  while kill -0 "$ZELVARO" 2>/dev/null; do
    (($(now_ms) - requested > 10000)) && { echo "the program did not end" >&2; return 1; }
    sleep 0.002
  done
  ended=$(($(now_ms) - requested))
  wait "$ZELVARO" 2>/dev/null || true
  ctl silent off
  echo "$unmapped $gone $ended"
}

for mode in answering silent; do
  u=() g=() e=()
  for _ in $(seq "$RUNS"); do
    read -r a b c < <(one_exit "$mode")
    u+=("$a") g+=("$b") e+=("$c")
  done
  echo "server $mode ($RUNS exits): close request to window unmapped ${u[*]} ms (median $(median "${u[@]}")); to icon gone ${g[*]} ms (median $(median "${g[@]}")); to process end ${e[*]} ms (median $(median "${e[@]}"))"
done
