# Sourced by the desktop tests and measurements: a display with a window
# manager (openbox) and a real XEmbed notification area (trayer), the
# program started on it, and the helpers that watch its windows.
#
# The caller sets WORK (a private directory) and keeps a PIDS array whose
# processes it kills on exit; every process started here is appended to it.

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

now_ms() { date +%s%3N; }

wait_for() {  # wait_for <ms> <command...>: true once the command succeeds
  local limit=$1
  shift
  local start
  start=$(now_ms)
  while (($(now_ms) - start < limit)); do
    "$@" && return 0
    sleep 0.02
  done
  return 1
}

# The desktop tools a test needs; exits 77 (skipped) when one is missing.
zv_need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing"; exit 77; }
  done
}

zv_start_trayer() {
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 \
    --SetDockType true --transparent false >>"$WORK/trayer.log" 2>&1 &
  TRAYER=$!
  PIDS+=("$TRAYER")
}

# The strip's window, once trayer has made it.
panel_window() { xdotool search --classname '^panel$' 2>/dev/null | head -n1; }

# The program's icon window inside the strip (empty when not docked).
icon_window() {
  local panel
  panel=$(panel_window)
  [ -n "$panel" ] || return 1
  xwininfo -tree -id "$panel" 2>/dev/null | awk '/\("zelvaro" "zelvaro"\)/ {print $1; exit}'
}

docked() { [ -n "$(icon_window)" ]; }

# Xvfb, openbox and trayer on a display of their own (exports DISPLAY).
zv_start_desktop() {
  zv_start_xvfb "$WORK" "${1:-800x600x24}"
  openbox >"$WORK/openbox.log" 2>&1 &
  PIDS+=($!)
  zv_start_trayer
  wait_for 5000 panel_window >/dev/null || { echo "FAIL: trayer did not start"; return 1; }
}

# A private copy of the program in $WORK with its own settings file (the
# lines given, then no automatic connection) and its settings store below
# $WORK; sets ZELVARO to its pid.
zv_start_program() {  # zv_start_program <zelvaro> [ini lines...]
  local program=$1
  shift
  [ -x "$WORK/zelvaro" ] || cp "$program" "$WORK/zelvaro"
  { echo '[main]'; printf '%s\n' "$@"; echo 'autoconn=0'; echo 'savepassword=0'; } >"$WORK/zelvaro.ini"
  (cd "$WORK" && HOME="$WORK" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_RUNTIME_DIR="$WORK" exec ./zelvaro) \
    >>"$WORK/zelvaro.log" 2>&1 &
  ZELVARO=$!
  PIDS+=("$ZELVARO")
}

# The first shown window of the program with this exact title.
shown_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
main_window() { shown_window 'Доступ в интернет'; }

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
not_viewable() { ! viewable "$1"; }

# Logs in from the main window (login field at 4,20 in its left panel).
zv_log_in() {  # zv_log_in <window> <login> <password>
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  xdotool mousemove --window "$1" 40 30 click 1
  xdotool type --delay 5 "$2"
  xdotool key Tab
  xdotool type --delay 5 "$3"
  xdotool key Return
}
