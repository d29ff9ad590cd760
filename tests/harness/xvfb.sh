# Sourced by the desktop tests and measurements: starts Xvfb on a display
# number of its own (Xvfb picks a free one and reports it) and exports DISPLAY.
#
#   zv_start_xvfb <work dir> <WxHxD>
# The caller keeps a PIDS array and kills what it holds on exit; the server's
# pid is appended to it.
zv_start_xvfb() {
  local work=$1 screen=$2
  exec 5>"$work/display"
  Xvfb -displayfd 5 -screen 0 "$screen" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  PIDS+=($!)
  local _
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  exec 5>&-
  [ -s "$work/display" ] || { echo "Xvfb did not report a display" >&2; return 1; }
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
}
