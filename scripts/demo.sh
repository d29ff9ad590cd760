#!/usr/bin/env bash
# The README's run command: the client against a local demo access server.
#
#   sudo bash scripts/demo.sh              the desktop program zelvaro
#   sudo bash scripts/demo.sh --headless   the text client zelvaro-cli in this terminal
#
# It installs what is missing (scripts/setup.sh), builds, and starts
# zelvaro-access-server with the demo account (tools/access-server/demo.conf)
# in a network namespace of its own: the client binds 0.0.0.0 and the
# server's port, so the two need separate network stacks. The client stays on
# this machine's network and reaches the server over a veth pair.
#
# The desktop run puts a demo copy of zelvaro into a temporary directory,
# beside a settings file zelvaro.ini (section "main": the server's address
# and port, login "demo" with its saved password, autoconn=1,
# savepassword=1), and starts it there, so that its messages land in that
# directory and its settings store in it too (XDG_CONFIG_HOME). The program
# connects by itself and hides in the notification area a second later; a few
# seconds after the connection the server sends a message, which brings the
# window back: green "Подключен", moving figures, the message popup. Closing
# the window ends the session (the close handshake) and the demo.
#
# Under sudo the program runs as the user who called sudo, on their display.
# In a Wayland session (WAYLAND_DISPLAY set, or under sudo the caller's active
# Wayland session as logind reports it) it runs as a native Wayland client,
# and its icon goes to the desktop's StatusNotifier tray.
# Without root the server's namespace is made inside an unprivileged user
# namespace where the kernel allows it (the program then runs in that user
# namespace too). Everything the demo created is removed when it ends; the
# build directory (build/demo, or $ZV_BUILD_DIR) stays.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SELF="$ROOT/scripts/demo.sh"
DEMO_LOGIN=demo
DEMO_PASSWORD=demo   # as in tools/access-server/demo.conf
DEMO_CONF="$ROOT/tools/access-server/demo.conf"

# ---- inside the namespaces (run by tests/harness/netns.sh) -----------------
if [ "${1:-}" = "--inside" ]; then
  set -u
  SERVER=$ZV_DEMO_SERVER
  echo "   Access server at $ZV_SERVER_ADDR, UDP port $ZV_PORT; its log: $ZV_SERVER_LOG"

  # The server's messages: the first a few seconds after the session is up.
  send_messages() {
    local i
    for i in $(seq 1200); do
      if "$SERVER" --ctl "$ZV_CONTROL" status 2>/dev/null |
         grep -q "\"login\":\"$DEMO_LOGIN\",\"phase\":\"established\""; then break; fi
      sleep 0.1
    done
    sleep 4
    "$SERVER" --ctl "$ZV_CONTROL" info7 "$DEMO_LOGIN" 1 8 now \
      "Добро пожаловать! Это сообщение сервера доступа; его окно можно закрыть через 8 секунд." >/dev/null
    sleep 30
    "$SERVER" --ctl "$ZV_CONTROL" info "$DEMO_LOGIN" 1 "Ваш счёт пополнен на 100,00 грн." >/dev/null
  }
  send_messages </dev/null >/dev/null 2>&1 &
  sender=$!
  # The sender and its pending sleep end with the client (the sleep is looked
  # up first: once the sender is gone it belongs to nobody).
  stop_sender() {
    local kids
    kids=$(pgrep -P "$sender" 2>/dev/null || true)
    kill "$sender" $kids 2>/dev/null || true
  }
  trap stop_sender EXIT

  if [ "$ZV_DEMO_MODE" = headless ]; then
    printf '%s\n' "$DEMO_PASSWORD" >"$ZV_RUN_DIR/password"
    chmod 600 "$ZV_RUN_DIR/password"
    echo "   zelvaro-cli logs in as '$DEMO_LOGIN'. Press Ctrl+C to disconnect and end."
    echo
    rc=0
    "$ZV_DEMO_CLI" --server "$ZV_SERVER_ADDR" --port "$ZV_PORT" --login "$DEMO_LOGIN" \
      --password-file "$ZV_RUN_DIR/password" --usage-db "$ZV_RUN_DIR/usage.sqlite" || rc=$?
    echo
    echo "zelvaro-cli ended with status $rc. What it recorded of the session:"
    "$ZV_DEMO_CLI" --usage --usage-db "$ZV_RUN_DIR/usage.sqlite" || true
    exit 0
  fi

  # The settings file beside the demo copy, with the password in its stored form.
  saved=$(printf '%s\n' "$DEMO_PASSWORD" | "$ZV_DEMO_ENCODER")
  cat >"$ZV_DEMO_DIR/zelvaro.ini" <<EOF
; Settings file of the demo copy (read-only for the program; it overrides the settings store).
[main]
ServerIP=$ZV_SERVER_ADDR
ServerPort=$ZV_PORT
login=$DEMO_LOGIN
Password=$saved
autoconn=1
savepassword=1
Currency=грн.
outHintTraffic=1
outHintCash=1
EOF
  [ -z "$ZV_DEMO_USER" ] || chown "$ZV_DEMO_USER" "$ZV_DEMO_DIR/zelvaro.ini"

  run_as=()
  [ -z "$ZV_DEMO_USER" ] || run_as=(runuser -u "$ZV_DEMO_USER" --)
  client_env=(DISPLAY="${DISPLAY:-}" HOME="$ZV_DEMO_HOME" XDG_CONFIG_HOME="$ZV_DEMO_DIR/config"
              XDG_DATA_HOME="$ZV_DEMO_DIR/data" XDG_RUNTIME_DIR="$ZV_DEMO_RUNTIME" LANG="${LANG:-C.UTF-8}")
  [ -z "$ZV_DEMO_WAYLAND" ] || client_env+=(WAYLAND_DISPLAY="$ZV_DEMO_WAYLAND" QT_QPA_PLATFORM=wayland)
  [ -z "$ZV_DEMO_XAUTHORITY" ] || client_env+=(XAUTHORITY="$ZV_DEMO_XAUTHORITY")
  [ -z "$ZV_DEMO_DBUS" ] || client_env+=(DBUS_SESSION_BUS_ADDRESS="$ZV_DEMO_DBUS")

  if [ -n "$ZV_DEMO_WAYLAND" ]; then
    wl_socket=$ZV_DEMO_WAYLAND
    [ "${wl_socket#/}" != "$wl_socket" ] || wl_socket="$ZV_DEMO_RUNTIME/$wl_socket"
    if [ ! -S "$wl_socket" ]; then
      echo "The Wayland display $wl_socket cannot be reached from here: run the demo in a terminal of the desktop session."
      exit 1
    fi
    echo "   Wayland session: zelvaro runs as a Wayland client; its icon goes to the StatusNotifier tray"
    echo "   (waybar's tray, KDE Plasma, GNOME with the AppIndicator extension)."
  elif command -v xdpyinfo >/dev/null 2>&1 &&
     ! "${run_as[@]}" env -u DBUS_SESSION_BUS_ADDRESS "${client_env[@]}" xdpyinfo >/dev/null 2>&1; then
    echo "The display $DISPLAY cannot be opened from here (a display over the network, e.g. ssh -X, is not"
    echo "reachable from the demo's namespace): run the demo in a terminal of the desktop session, or use --headless."
    exit 1
  fi

  echo "   Starting $ZV_DEMO_DIR/zelvaro there (login '$DEMO_LOGIN', automatic connection)."
  echo "   Its messages go to $ZV_DEMO_DIR/messages, its settings store to"
  echo "   $ZV_DEMO_DIR/config/Halvinor/zelvaro.reg, its usage record (button \"Расход\") to"
  echo "   $ZV_DEMO_DIR/data/Halvinor/usage.sqlite."
  echo
  echo "   It connects at once and hides in the notification area a second later (the icon turns green)."
  echo "   About 4 s after the connection the server sends a message: the window comes back with it,"
  echo "   \"Подключен\" on green and the figures moving. Close the window to disconnect and end the demo."
  echo
  rc=0
  (cd "$ZV_DEMO_DIR" && exec "${run_as[@]}" env "${client_env[@]}" ./zelvaro) || rc=$?
  echo
  echo "zelvaro ended with status $rc."
  exit 0
fi

# ---- the user's command -------------------------------------------------------
mode=gui
case "${1:-}" in
  "") ;;
  --headless) mode=headless ;;
  -h|--help) sed -n '2,30p' "$SELF" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "usage: sudo bash scripts/demo.sh [--headless]" >&2; exit 2 ;;
esac

userns=0
if [ "$(id -u)" -ne 0 ]; then
  if command -v unshare >/dev/null 2>&1 && unshare -r -n -m true 2>/dev/null; then
    userns=1
  else
    echo "This kernel does not let ordinary users create network namespaces, so run the demo with sudo: sudo bash scripts/demo.sh"
    exit 1
  fi
fi

# The desktop program runs as the user who called sudo, not as root.
GUI_USER=""
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] && id -u "$SUDO_USER" >/dev/null 2>&1; then
  GUI_USER=$SUDO_USER
fi

# The Wayland display. sudo drops WAYLAND_DISPLAY: then the caller's active
# Wayland session (logind) tells, and its socket is the one in their runtime
# directory.
WAYLAND=${WAYLAND_DISPLAY:-}
if [ -z "$WAYLAND" ] && [ -n "$GUI_USER" ] && command -v loginctl >/dev/null 2>&1; then
  for s in $(loginctl list-sessions --no-legend 2>/dev/null | awk -v u="$GUI_USER" '$3 == u { print $1 }'); do
    [ "$(loginctl show-session "$s" -p Type --value 2>/dev/null)" = wayland ] || continue
    [ "$(loginctl show-session "$s" -p Active --value 2>/dev/null)" = yes ] || continue
    for sock in "/run/user/$(id -u "$GUI_USER")"/wayland-[0-9]*; do
      if [ -S "$sock" ]; then WAYLAND=$(basename "$sock"); break 2; fi
    done
  done
fi
if [ -n "$WAYLAND" ] && [ "$userns" = 1 ]; then
  # The user namespace hides /run, where the compositor's socket and the
  # session bus (the tray's) live.
  if [ -n "${DISPLAY:-}" ]; then
    echo "   Not root: the program runs through XWayland on $DISPLAY (for a native Wayland client run the demo with sudo)."
    WAYLAND=""
  else
    echo "In a Wayland session run the demo with sudo: sudo bash scripts/demo.sh"
    exit 1
  fi
fi

if [ "$mode" = gui ] && [ -z "${DISPLAY:-}" ] && [ -z "$WAYLAND" ]; then
  echo "There is no graphical display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the desktop program cannot be shown."
  echo "The same demo runs in this terminal with the text client zelvaro-cli: sudo bash scripts/demo.sh --headless"
  answer=n
  if [ -t 0 ] && [ -t 1 ]; then read -r -p "Run the text client now? [Y/n] " answer || answer=n; answer=${answer:-y}; fi
  case "$answer" in [yY]*) mode=headless ;; *) exit 1 ;; esac
fi

echo "== Zelvaro demo =="
echo "1. Installing missing Debian packages (scripts/setup.sh)."
bash scripts/setup.sh

BUILD=${ZV_BUILD_DIR:-build/demo}
# Build as the calling user when the tree is theirs, so that no root-owned files land in it.
build_as=()
if [ -n "$GUI_USER" ] && runuser -u "$GUI_USER" -- test -w "$ROOT" &&
   { [ ! -e "$BUILD" ] || runuser -u "$GUI_USER" -- test -w "$BUILD"; }; then
  build_as=(runuser -u "$GUI_USER" --)
fi
if [ "$mode" = gui ]; then
  targets=(zelvaro zelvaro-access-server zv-saved-password) gui=ON
else
  targets=(zelvaro-access-server zelvaro-cli) gui=OFF
fi
echo "2. Building ${targets[*]} in $BUILD."
"${build_as[@]}" cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TESTS=ON -DZV_GUI=$gui >/dev/null
"${build_as[@]}" cmake --build "$BUILD" --target "${targets[@]}"
export ZV_DEMO_MODE=$mode
export ZV_DEMO_SERVER="$ROOT/$BUILD/tools/access-server/zelvaro-access-server"
export ZV_DEMO_CLI="$ROOT/$BUILD/tools/cli/zelvaro-cli"
export ZV_DEMO_ENCODER="$ROOT/$BUILD/tests/userpath/zv-saved-password"

# The demo directory: the program's copy, its settings file, store and messages.
DEMO_DIR=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-demo.XXXXXX")
cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  rm -rf "$DEMO_DIR"
  echo "Demo finished; its namespace and $DEMO_DIR are removed."
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

export ZV_DEMO_DIR="$DEMO_DIR" ZV_DEMO_USER="$GUI_USER" ZV_DEMO_WAYLAND="$WAYLAND"
if [ "$mode" = gui ]; then
  cp "$ROOT/$BUILD/app/zelvaro" "$DEMO_DIR/zelvaro"
  mkdir -p -m 700 "$DEMO_DIR/config" "$DEMO_DIR/run"
  if [ -n "$GUI_USER" ]; then
    uid=$(id -u "$GUI_USER")
    ZV_DEMO_HOME=$(getent passwd "$GUI_USER" | cut -d: -f6)
    ZV_DEMO_RUNTIME=/run/user/$uid
    [ -d "$ZV_DEMO_RUNTIME" ] || ZV_DEMO_RUNTIME="$DEMO_DIR/run"
    ZV_DEMO_DBUS=""
    [ ! -S "/run/user/$uid/bus" ] || ZV_DEMO_DBUS="unix:path=/run/user/$uid/bus"
    ZV_DEMO_XAUTHORITY=${XAUTHORITY:-}
    chown -R "$GUI_USER" "$DEMO_DIR"
  else
    ZV_DEMO_HOME=$HOME
    ZV_DEMO_RUNTIME=${XDG_RUNTIME_DIR:-$DEMO_DIR/run}
    ZV_DEMO_DBUS=${DBUS_SESSION_BUS_ADDRESS:-}
    ZV_DEMO_XAUTHORITY=${XAUTHORITY:-}
    if [ "$userns" = 1 ]; then
      # The namespace hides /run (where the session's runtime directory, its
      # bus and often the display's cookie live): take a copy of the cookie.
      ZV_DEMO_RUNTIME="$DEMO_DIR/run"
      ZV_DEMO_DBUS=""
      if [ -n "$ZV_DEMO_XAUTHORITY" ] && [ -r "$ZV_DEMO_XAUTHORITY" ]; then
        cp "$ZV_DEMO_XAUTHORITY" "$DEMO_DIR/Xauthority"
        ZV_DEMO_XAUTHORITY="$DEMO_DIR/Xauthority"
      fi
    fi
  fi
  export ZV_DEMO_HOME ZV_DEMO_RUNTIME ZV_DEMO_DBUS ZV_DEMO_XAUTHORITY
fi

# The client binds the server's port on this machine: take 5555 unless it is in use here.
port=5555
if [ "$userns" = 0 ] && command -v ss >/dev/null 2>&1; then
  while [ -n "$(ss -Hlun "sport = :$port" 2>/dev/null)" ]; do
    echo "   UDP port $port is in use on this machine; trying another."
    port=$((20000 + RANDOM % 40000))
  done
fi

echo "3. Starting the access server in its own network namespace (198.18.0.0/15, removed on exit)."
[ "$userns" = 0 ] || echo "   Not root: the namespace is made inside an unprivileged user namespace."
rc=0
bash tests/harness/netns.sh --server "$ZV_DEMO_SERVER" --config "$DEMO_CONF" --port "$port" --host-client \
  -- bash "$SELF" --inside || rc=$?
if [ "$rc" -eq 77 ]; then
  echo "The network namespace for the demo server could not be made (see above), so run the demo with sudo: sudo bash scripts/demo.sh"
  exit 1
fi
exit 0
