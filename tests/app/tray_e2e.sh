#!/usr/bin/env bash
# The program under Xvfb with a real notification area (trayer): the icon
# docks; after the notification area is killed and started again the icon is
# back within 2 seconds.
#
#   tray_e2e.sh <path of zelvaro>
set -euo pipefail

PROGRAM=${1:?usage: tray_e2e.sh <zelvaro>}
for tool in Xvfb trayer xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing"; exit 77; }
done

WORK=$(mktemp -d /tmp/zv-tray-e2e.XXXXXX)
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# A display number of its own: Xvfb picks a free one and reports it.
source "$(dirname "$0")/../harness/xvfb.sh"
zv_start_xvfb "$WORK" 800x600x24
echo "display $DISPLAY"

start_trayer() {
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 \
    --SetDockType true --transparent false >>"$WORK/trayer.log" 2>&1 &
  TRAYER=$!
  PIDS+=("$TRAYER")
}

# The strip's window, once trayer has made it.
panel_window() { xdotool search --classname '^panel$' 2>/dev/null | head -n1; }

# True when a window of the program sits inside the strip.
docked() {
  local panel
  panel=$(panel_window) || return 1
  [ -n "$panel" ] || return 1
  xwininfo -tree -id "$panel" 2>/dev/null | grep -q '("zelvaro" "zelvaro")'
}

now_ms() { date +%s%3N; }

wait_for() {  # wait_for <ms> <command...>
  local limit=$1
  shift
  local start
  start=$(now_ms)
  while (($(now_ms) - start < limit)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

start_trayer
wait_for 5000 panel_window >/dev/null || { echo "FAIL: trayer did not start"; exit 1; }

# A private copy of the program with its own settings file, a free port, no
# automatic connection, and a settings store below the work directory.
cp "$PROGRAM" "$WORK/zelvaro"
PORT=$((20000 + RANDOM % 30000))
printf '[main]\nServerIP=127.0.0.1\nServerPort=%d\nautoconn=0\nsavepassword=0\n' "$PORT" >"$WORK/zelvaro.ini"
(cd "$WORK" && HOME="$WORK" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK" exec ./zelvaro) \
  >"$WORK/zelvaro.log" 2>&1 &
ZELVARO=$!
PIDS+=("$ZELVARO")

if ! wait_for 10000 docked; then
  echo "FAIL: the icon did not dock"
  cat "$WORK/zelvaro.log"
  exit 1
fi
echo "docked"

# Kill the notification area and start it again.
kill "$TRAYER"
wait "$TRAYER" 2>/dev/null || true
wait_for 3000 bash -c '! xdotool search --classname "^panel$" >/dev/null 2>&1' || true
kill -0 "$ZELVARO" || { echo "FAIL: the program ended with the notification area"; exit 1; }
start_trayer
wait_for 5000 panel_window >/dev/null || { echo "FAIL: trayer did not restart"; exit 1; }
restarted=$(now_ms)
if ! wait_for 2000 docked; then
  echo "FAIL: the icon was not back within 2 s of the restart"
  cat "$WORK/zelvaro.log"
  exit 1
fi
echo "back after $(($(now_ms) - restarted)) ms"
kill -0 "$ZELVARO" || { echo "FAIL: the program is gone"; exit 1; }
echo "PASS"
