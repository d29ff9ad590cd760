#!/usr/bin/env bash
# Runs one network measurement of netbench.py: run.sh latency|idle|soak [ARG]
# Builds the two programs in ${ZV_BUILD_DIR:-build/bench-net} and runs in network
# namespaces of their own (tests/harness/netns.sh): needs root (or user namespaces).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${ZV_BUILD_DIR:-build/bench-net}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_GUI=OFF >/dev/null
cmake --build "$BUILD" --target zelvaro-access-server zelvaro-cli >/dev/null
exec bash tests/harness/netns.sh --server "$BUILD/tools/access-server/zelvaro-access-server" \
  --config bench/net/bench.conf -- python3 bench/net/netbench.py "$PWD/$BUILD/tools/cli/zelvaro-cli" "$@"
