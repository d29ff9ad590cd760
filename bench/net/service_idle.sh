#!/usr/bin/env bash
# zelvaro-cli --service connected for 60 s (keep-alive every second, status
# and metrics files written on every keep-alive): resident memory and CPU
# share of one core. By default of a static, stripped amd64 build made here in
# ${ZV_BUILD_DIR:-build/bench-static} (no libsystemd: the built-in sd_notify;
# no usage record; the built-in code pages, no iconv; optimised for size,
# unused sections dropped, as for a router);
# `service_idle.sh [SECONDS] [CLI]` measures another binary.
# Goals: RSS under 2 MiB, CPU under 0.5% of one core.
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_ARG=${1:-60}
CLI=${2:-}
BUILD=${ZV_BUILD_DIR:-build/bench-static}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DZV_GUI=OFF -DZV_TESTS=OFF -DZV_LIBSYSTEMD=OFF -DZV_STATIC=ON \
  "-DCMAKE_CXX_FLAGS=-ffunction-sections -fdata-sections -DZV_BUILTIN_CODEPAGES" "-DCMAKE_EXE_LINKER_FLAGS=-static -Wl,--gc-sections" >/dev/null
cmake --build "$BUILD" --target zelvaro-access-server zelvaro-cli >/dev/null
if [ -z "$CLI" ]; then
  CLI=$BUILD/zelvaro-cli.stripped
  strip -o "$CLI" "$BUILD/tools/cli/zelvaro-cli"
fi
CLI=$(realpath "$CLI")
echo "binary: $CLI ($(stat -c %s "$CLI") bytes, $(file -b "$CLI" | grep -o "statically linked\|dynamically linked"))"
exec bash tests/harness/netns.sh --server "$BUILD/tools/access-server/zelvaro-access-server" \
  --config bench/net/bench.conf -- python3 bench/net/service_idle.py "$CLI" "$SECONDS_ARG"
