#!/usr/bin/env bash
# Runs a command against an access server in a network namespace of its own.
#
# The client binds 0.0.0.0 and the server's port, so client and server need
# separate network stacks. This script makes a server namespace and (by
# default) a client namespace, joined by a veth pair with a /30 taken from
# 198.18.0.0/15 (derived from the PID, so parallel runs do not collide),
# optionally starts the server there and waits until its control socket
# answers, runs the command, and removes everything on any exit.
#
# usage: netns.sh [options] -- COMMAND [ARGS...]
#   --server BIN       start BIN (zelvaro-access-server) in the server namespace
#   --config FILE      its config file
#   --port N           UDP port (default 5555)
#   --host-client      put the client end in this (the host's) namespace
#                      instead of a client namespace of its own
#   --keep-log FILE    copy the server's log there before cleaning up
#
# The command sees:
#   ZV_NS_SERVER, ZV_NS_CLIENT   namespace names (ZV_NS_CLIENT empty with --host-client)
#   ZV_SERVER_ADDR, ZV_CLIENT_ADDR, ZV_PORT
#   ZV_RUN_DIR                   a private directory, removed afterwards
#   ZV_CONTROL                   the server's control socket (with --server)
#   ZV_SERVER_BIN, ZV_SERVER_CONFIG, ZV_SERVER_PID, ZV_SERVER_LOG
#
# Exit status: the command's; 77 (reported by CTest as skipped) when the
# namespaces cannot be made, with the reason on standard error; 70 when the
# server does not come up.
set -euo pipefail

SKIP=77
server_bin="" config="" port=5555 host_client=0 keep_log=""
while [ $# -gt 0 ]; do
  case "$1" in
    --server) server_bin=$2; shift 2 ;;
    --config) config=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --host-client) host_client=1; shift ;;
    --keep-log) keep_log=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "netns.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "netns.sh: no command given" >&2; exit 2; }
# ip netns exec and the command may run elsewhere: use absolute paths.
[ -z "$server_bin" ] || server_bin=$(realpath "$server_bin")
[ -z "$config" ] || config=$(realpath "$config")

skip() { echo "SKIPPED: $*" >&2; exit "$SKIP"; }

# Without root, try again inside a user namespace (with its own mount
# namespace, so /run/netns can be a private tmpfs) where the kernel allows it.
if [ "$(id -u)" -ne 0 ]; then
  if [ -z "${ZV_NETNS_USERNS:-}" ] && command -v unshare >/dev/null 2>&1 &&
     unshare -r -n -m true 2>/dev/null; then
    exec env ZV_NETNS_USERNS=1 unshare -r -n -m --propagation private \
      bash -c 'mount -t tmpfs tmpfs /run 2>/dev/null || exit 77; exec bash "$0" "$@"' "$0" \
      ${server_bin:+--server "$server_bin"} ${config:+--config "$config"} --port "$port" \
      $( [ "$host_client" = 1 ] && echo --host-client ) ${keep_log:+--keep-log "$keep_log"} -- "$@"
  fi
  [ -n "${ZV_NETNS_USERNS:-}" ] || skip "network namespaces need root (or unprivileged user namespaces, which this kernel refuses): run as root or with sudo"
fi
command -v ip >/dev/null 2>&1 || skip "the 'ip' command (iproute2) is missing"

# A /30 per run: 32768 of them in 198.18.0.0/15. Host-side addresses are
# checked against this namespace's own addresses.
pick_subnet() {
  local idx=$(( ($$ * 7 + ${1:-0}) % 32768 ))
  local n=$(( idx * 4 ))
  echo "198.$(( 18 + (n >> 16) )).$(( (n >> 8) & 255 )).$(( n & 255 ))"
}
addr_plus() {  # a.b.c.d + k (k < 4, inside the /30)
  local IFS=.; set -- $1 "$2"
  echo "$1.$2.$3.$(( $4 + $5 ))"
}
try=0
while :; do
  base=$(pick_subnet "$try")
  CLIENT_ADDR=$(addr_plus "$base" 1)
  SERVER_ADDR=$(addr_plus "$base" 2)
  if ! ip -o addr show 2>/dev/null | grep -qE "inet ($CLIENT_ADDR|$SERVER_ADDR)/"; then break; fi
  try=$(( try + 1 ))
  [ "$try" -lt 64 ] || skip "no free /30 found in 198.18.0.0/15"
done

tag="$$${RANDOM}"
tag=${tag:0:9}
NS_SERVER="zvs-$tag"
NS_CLIENT=""
[ "$host_client" = 1 ] || NS_CLIENT="zvc-$tag"
IF_SERVER="zvs$tag"
IF_CLIENT="zvc$tag"
RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/zv-netns.XXXXXX")
chmod 700 "$RUN_DIR"
SERVER_LOG="$RUN_DIR/server.log"
SERVER_PID=""

cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  set +e
  if [ -n "$keep_log" ] && [ -f "$SERVER_LOG" ]; then cp "$SERVER_LOG" "$keep_log"; fi
  if [ "$rc" -ne 0 ] && [ "$rc" -ne "$SKIP" ] && [ "$rc" -ne 130 ] && [ "$rc" -ne 143 ] && [ -s "$SERVER_LOG" ]; then
    echo "---- last lines of the server log ($SERVER_LOG) ----" >&2
    tail -n 60 "$SERVER_LOG" >&2
  fi
  for ns in $NS_CLIENT $NS_SERVER; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -TERM 2>/dev/null
  done
  # Give them a moment to go, polling; then insist.
  for _ in $(seq 50); do
    left=""
    for ns in $NS_CLIENT $NS_SERVER; do left="$left$(ip netns pids "$ns" 2>/dev/null)"; done
    [ -z "$left" ] && break
    sleep 0.05
  done
  for ns in $NS_CLIENT $NS_SERVER; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null
    ip netns del "$ns" 2>/dev/null
  done
  ip link del "$IF_CLIENT" 2>/dev/null
  rm -rf "$RUN_DIR"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

ip netns add "$NS_SERVER" 2>"$RUN_DIR/err" || skip "cannot create a network namespace: $(cat "$RUN_DIR/err")"
if [ -n "$NS_CLIENT" ]; then
  ip netns add "$NS_CLIENT" 2>"$RUN_DIR/err" || skip "cannot create a network namespace: $(cat "$RUN_DIR/err")"
  ip link add "$IF_CLIENT" netns "$NS_CLIENT" type veth peer name "$IF_SERVER" netns "$NS_SERVER" 2>"$RUN_DIR/err" ||
    skip "cannot create a veth pair: $(cat "$RUN_DIR/err")"
  ip -n "$NS_CLIENT" addr add "$CLIENT_ADDR/30" dev "$IF_CLIENT"
  ip -n "$NS_CLIENT" link set "$IF_CLIENT" up
  ip -n "$NS_CLIENT" link set lo up
else
  ip link add "$IF_CLIENT" type veth peer name "$IF_SERVER" netns "$NS_SERVER" 2>"$RUN_DIR/err" ||
    skip "cannot create a veth pair: $(cat "$RUN_DIR/err")"
  ip addr add "$CLIENT_ADDR/30" dev "$IF_CLIENT"
  ip link set "$IF_CLIENT" up
fi
ip -n "$NS_SERVER" addr add "$SERVER_ADDR/30" dev "$IF_SERVER"
ip -n "$NS_SERVER" link set "$IF_SERVER" up
ip -n "$NS_SERVER" link set lo up

export ZV_NS_SERVER="$NS_SERVER" ZV_NS_CLIENT="$NS_CLIENT" ZV_SERVER_ADDR="$SERVER_ADDR"
export ZV_CLIENT_ADDR="$CLIENT_ADDR" ZV_PORT="$port" ZV_RUN_DIR="$RUN_DIR" ZV_SERVER_LOG="$SERVER_LOG"
# Per-user files the clients keep (the usage record) stay in the run's
# directory, never in the home of the user running the tests.
mkdir -p "$RUN_DIR/data"
export XDG_DATA_HOME="$RUN_DIR/data"

if [ -n "$server_bin" ]; then
  [ -n "$config" ] || { echo "netns.sh: --server needs --config" >&2; exit 2; }
  export ZV_SERVER_BIN="$server_bin" ZV_SERVER_CONFIG="$config" ZV_CONTROL="$RUN_DIR/control.sock"
  # A session of its own: Ctrl+C on the terminal goes to the client, which
  # then still needs the server for its closing handshake.
  setsid ip netns exec "$NS_SERVER" "$server_bin" --config "$config" --bind "$SERVER_ADDR" --port "$port" \
    --control "$ZV_CONTROL" -v >"$SERVER_LOG" 2>&1 </dev/null &
  SERVER_PID=$!
  export ZV_SERVER_PID="$SERVER_PID"
  # Ready when the control socket answers (it opens after the UDP bind).
  ready=0
  for _ in $(seq 400); do
    if "$server_bin" --ctl "$ZV_CONTROL" ping >/dev/null 2>&1; then ready=1; break; fi
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.025
  done
  if [ "$ready" != 1 ]; then
    echo "netns.sh: the server did not come up:" >&2
    cat "$SERVER_LOG" >&2
    exit 70
  fi
fi

"$@"
