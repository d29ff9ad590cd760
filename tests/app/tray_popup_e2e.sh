#!/usr/bin/env bash
# The program on a desktop (Xvfb, openbox, trayer) against an access server,
# run by tests/harness/netns.sh in a client namespace of its own:
#
#  1. two quick middle clicks on the tray icon bring the hidden window back;
#  2. with the history window open and a message popup over it (its close
#     button locked for 100 s), the icon's menu opens, and its "Выход" ends
#     the program with status 0, closing both windows;
#  3. with the server silent, a close request through the window manager
#     takes the window and the icon away at once, while the program still
#     waits for the disconnect; it ends with status 0 when the wait is over;
#  4. SIGTERM (a system shutdown) ends the connected program in order, with
#     status 0: its usage record holds the session's samples and its end.
#
#   tray_popup_e2e.sh <path of zelvaro>
set -euo pipefail

PROGRAM=${1:?usage: tray_popup_e2e.sh <zelvaro>}
: "${ZV_SERVER_BIN:?run under tests/harness/netns.sh --server}"
# Everything (the display, the program) runs in the client namespace, where
# the server is reachable; the server's control socket is a file and is
# reached from there too.
if [ -z "${ZV_IN_CLIENT_NS:-}" ]; then
  [ -n "${ZV_NS_CLIENT:-}" ] || { echo "tray_popup_e2e.sh: needs a client namespace (no --host-client)" >&2; exit 2; }
  exec env ZV_IN_CLIENT_NS=1 ip netns exec "$ZV_NS_CLIENT" bash "$0" "$@"
fi
source "$(dirname "$0")/../harness/desktop.sh"
zv_need_tools Xvfb openbox trayer xdotool xwininfo wmctrl

WORK=$(mktemp -d /tmp/zv-tray-popup.XXXXXX)
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  cat "$WORK/zelvaro.log" 2>/dev/null || true
  exit 1
}
ctl() { "$ZV_SERVER_BIN" --ctl "$ZV_CONTROL" "$@" >/dev/null; }
established() { "$ZV_SERVER_BIN" --ctl "$ZV_CONTROL" status | grep -q '"phase":"established"'; }
running() { kill -0 "$ZELVARO" 2>/dev/null; }
# Visible windows of the program (main window, dialogs, menus, the icon).
program_windows() { xdotool search --onlyvisible --classname '^zelvaro$' 2>/dev/null | wc -l; }

zv_start_desktop
echo "display $DISPLAY"

start_and_log_in() {
  zv_start_program "$PROGRAM" "ServerIP=$ZV_SERVER_ADDR" "ServerPort=$ZV_PORT"
  wait_for 10000 docked || fail "the icon did not dock"
  wait_for 5000 main_window >/dev/null || fail "no main window"
  MAIN=$(main_window)
  zv_log_in "$MAIN" alice 'Wonder land 42'
  wait_for 10000 established || fail "the session was not established"
}

# ---- 1 and 2 ----------------------------------------------------------------
start_and_log_in
ICON=$(icon_window)

xdotool windowminimize "$MAIN"
wait_for 3000 not_viewable "$MAIN" || fail "minimise did not hide the window"
xdotool mousemove --window "$ICON" 8 8 click --repeat 2 --delay 60 2
wait_for 3000 viewable "$MAIN" || fail "a middle double-click did not restore the window"
echo "middle double-click restores"

xdotool mousemove --window "$MAIN" 58 146 click 1  # "Сообщения"
wait_for 5000 shown_window 'Сообщения' >/dev/null || fail "the history window did not open"
ctl info7 alice 1 100 now "Проверка связи"
wait_for 5000 shown_window 'Сообщение' >/dev/null || fail "the popup did not open"
before=$(program_windows)
xdotool mousemove --window "$ICON" 8 8 click 3
wait_for 3000 bash -c "[ \$(xdotool search --onlyvisible --classname '^zelvaro\$' 2>/dev/null | wc -l) -gt $before ]" ||
  fail "the icon's menu did not open while the popup was open"
echo "menu opens over the popup"
xdotool key Up Return  # the last item: "Выход"
wait_for 8000 bash -c "! kill -0 $ZELVARO 2>/dev/null" || fail "\"Выход\" did not end the program"
status=0
wait "$ZELVARO" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after \"Выход\""
echo "\"Выход\" over the popup ends the program (status 0)"

# ---- 3 ----------------------------------------------------------------------
wait_for 5000 bash -c '! docked' || fail "the icon stayed after the end"
start_and_log_in
ctl silent on
requested=$(now_ms)
wmctrl -c 'Доступ в интернет'
wait_for 5000 not_viewable "$MAIN" || fail "the window stayed on screen"
unmapped=$(now_ms)
running || fail "the window went only with the program (it stayed on screen during the wait)"
wait_for 1000 bash -c '! docked' || fail "the icon stayed during the wait"
wait_for 8000 bash -c "! kill -0 $ZELVARO 2>/dev/null" || fail "the program did not end"
ended=$(now_ms)
status=0
wait "$ZELVARO" || status=$?
ctl silent off
echo "silent server: unmapped after $((unmapped - requested)) ms, ended after $((ended - requested)) ms"
[ "$status" -eq 0 ] || fail "exit status $status"
# The window went while the program still waited for the disconnect, not
# with the program at the end of that wait.
((ended - unmapped >= 500)) || fail "the window went only $((ended - unmapped)) ms before the end"

# ---- 4 ----------------------------------------------------------------------
wait_for 5000 bash -c '! docked' || fail "the icon stayed after the end"
start_and_log_in
sleep 3  # a few keep-alives
kill -TERM "$ZELVARO"
wait_for 5000 bash -c "! kill -0 $ZELVARO 2>/dev/null" || fail "SIGTERM did not end the program"
status=0
wait "$ZELVARO" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
record=$WORK/data/Halvinor/usage.sqlite
last=$(sqlite3 "$record" 'SELECT how, (SELECT COUNT(*) FROM samples WHERE session = s.id) FROM sessions s ORDER BY id DESC LIMIT 1')
[ "${last%%|*}" = 4 ] || fail "the last session's end after SIGTERM: '$last' (how|samples; 4 = program exit)"
((${last##*|} >= 2)) || fail "the session's samples after SIGTERM: '$last' (how|samples)"
echo "SIGTERM ends the program in order (status 0, session recorded: $last)"
echo "PASS"
