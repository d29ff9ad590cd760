#!/usr/bin/env bash
# The README's run command: a demo of the client against a local access server.
#
# It installs what is missing (scripts/setup.sh), builds the access server and
# the headless client zelvaro-cli, starts the server with the demo account
# (tools/access-server/demo.conf) in a network namespace of its own, and runs
# zelvaro-cli against it until Ctrl+C, which closes the session cleanly.
# Everything it created is removed on exit.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "Run this with sudo (sudo bash scripts/demo.sh): it installs packages and creates a network namespace for the demo server."
  exit 1
fi

echo "== Zelvaro demo =="
echo "1. Installing missing Debian packages (scripts/setup.sh)."
bash scripts/setup.sh
BUILD=${ZV_BUILD_DIR:-build/demo}
echo "2. Building zelvaro-access-server and zelvaro-cli in $BUILD."
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TESTS=ON -DZV_GUI=OFF >/dev/null
cmake --build "$BUILD" --target zelvaro-access-server zelvaro-cli
SERVER="$PWD/$BUILD/tools/access-server/zelvaro-access-server"
CLI="$PWD/$BUILD/tools/cli/zelvaro-cli"

echo "3. Starting the access server in its own network namespace (198.18.0.0/15, removed on exit)"
echo "   and the client zelvaro-cli here, login 'demo', password 'demo'."
echo "   The server sends a message after 5 s and another after 12 s. Press Ctrl+C to disconnect and end."
echo

export ZV_DEMO_SERVER="$SERVER" ZV_DEMO_CLI="$CLI"
bash tests/harness/netns.sh --server "$SERVER" --config tools/access-server/demo.conf --host-client -- bash -c '
  set -u
  echo "   server $ZV_SERVER_ADDR:$ZV_PORT, its log: $ZV_SERVER_LOG"
  echo
  printf "demo\n" >"$ZV_RUN_DIR/password"
  chmod 600 "$ZV_RUN_DIR/password"
  (
    sleep 5
    "$ZV_DEMO_SERVER" --ctl "$ZV_CONTROL" info demo 1 "Добро пожаловать! Это сообщение сервера доступа." >/dev/null
    sleep 7
    "$ZV_DEMO_SERVER" --ctl "$ZV_CONTROL" info7 demo 2 10 now "Ваш счёт пополнен на 100,00 грн." >/dev/null
  ) </dev/null 2>/dev/null &
  "$ZV_DEMO_CLI" --server "$ZV_SERVER_ADDR" --port "$ZV_PORT" --login demo --password-file "$ZV_RUN_DIR/password"
  rc=$?
  echo
  echo "zelvaro-cli exited with status $rc; removing the demo namespace."
  exit 0
' || true
echo "Demo finished; nothing is left behind."
