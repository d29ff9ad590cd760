#!/usr/bin/env bash
# The program under Xvfb with a real notification area (trayer): the icon
# docks; after the notification area is killed and started again the icon is
# back within 2 seconds.
#
#   tray_e2e.sh <path of zelvaro>
set -euo pipefail

PROGRAM=${1:?usage: tray_e2e.sh <zelvaro>}
source "$(dirname "$0")/../harness/desktop.sh"
zv_need_tools Xvfb trayer xdotool xwininfo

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
zv_start_xvfb "$WORK" 800x600x24
echo "display $DISPLAY"

zv_start_trayer
wait_for 5000 panel_window >/dev/null || { echo "FAIL: trayer did not start"; exit 1; }

# A private copy of the program with its own settings file, a free port, no
# automatic connection, and a settings store below the work directory.
zv_start_program "$PROGRAM" ServerIP=127.0.0.1 "ServerPort=$((20000 + RANDOM % 30000))"

if ! wait_for 10000 docked; then
  echo "FAIL: the icon did not dock"
  cat "$WORK/zelvaro.log"
  exit 1
fi
echo "docked"
# The program ignores SIGXFSZ (bit 25 of its ignored-signal mask), so a
# write past a file-size limit fails instead of killing it.
sigign=$(awk '/^SigIgn:/ {print $2}' "/proc/$ZELVARO/status")
if (( ((0x$sigign >> 24) & 1) == 0 )); then
  echo "FAIL: SIGXFSZ is not ignored (SigIgn $sigign)"
  exit 1
fi

# Kill the notification area and start it again.
kill "$TRAYER"
wait "$TRAYER" 2>/dev/null || true
wait_for 3000 bash -c '! xdotool search --classname "^panel$" >/dev/null 2>&1' || true
kill -0 "$ZELVARO" || { echo "FAIL: the program ended with the notification area"; exit 1; }
zv_start_trayer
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
