#!/usr/bin/env bash
# Builds the headless client zelvaro-cli, the Qt-free libraries and their unit
# tests for routers and small boards, statically linked and stripped, with
# Debian's cross compilers, into build/cross-<arch>/; optionally runs the
# tests under qemu-user and one end-to-end session against the native access
# server, and makes the zelvaro-cli Debian package for the architecture.
#
# usage: scripts/cross.sh [--test] [--e2e] [--package] ARCH...
#   ARCH        aarch64, armhf or mips (big-endian); amd64 is the same static
#               build for this machine (no emulator); "all" is all four
#   --test      run the protocol, settings, platform and store unit tests
#               under qemu-<arch>-static (called by name, not through binfmt)
#   --e2e       one session of the foreign zelvaro-cli under qemu against the
#               native zelvaro-access-server in network namespaces (root);
#               the server is built in $ZV_HOST_BUILD (default build/cross-host)
#   --package   the zelvaro-cli package: build/cross-<arch>/zelvaro-cli_*.deb
#
# Environment: ZV_HOST_BUILD as above; ZV_CROSS_BUILD_TYPE (default MinSizeRel).
set -euo pipefail
cd "$(dirname "$0")/.."

test=0 e2e=0 package=0 arches=()
for a in "$@"; do
  case "$a" in
    --test) test=1 ;;
    --e2e) e2e=1 ;;
    --package) package=1 ;;
    all) arches+=(aarch64 armhf mips amd64) ;;
    aarch64|armhf|mips|amd64) arches+=("$a") ;;
    *) echo "usage: $0 [--test] [--e2e] [--package] aarch64|armhf|mips|amd64|all ..." >&2; exit 2 ;;
  esac
done
[ ${#arches[@]} -gt 0 ] || { echo "usage: $0 [--test] [--e2e] [--package] aarch64|armhf|mips|amd64|all ..." >&2; exit 2; }

declare -A QEMU=([aarch64]=qemu-aarch64-static [armhf]=qemu-arm-static [mips]=qemu-mips-static [amd64]=)
# What the routers get and what their tests need; nothing else is built.
CLI_TARGETS=(zelvaro-cli zv_protocol zv_platform zv_settings zv_msgdb)
TEST_TARGETS=(zv_protocol_wire_tests zv_protocol_session_tests zv_protocol_udp_tests
              zv_protocol_threaded_tests zv_platform_tests zv_settings_tests zv_msgdb_test)
TEST_LABELS='protocol|platform|settings|store'
BUILD_TYPE=${ZV_CROSS_BUILD_TYPE:-MinSizeRel}

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

stamp() { date +%s%N; }
took() {  # seconds since a stamp, one decimal
  local d=$(( ($(stamp) - $1) / 100000000 ))
  echo "$(( d / 10 )).$(( d % 10 ))"
}

host_server() {
  local dir=${ZV_HOST_BUILD:-build/cross-host}
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_WERROR=ON \
      -DZV_GUI=OFF -DZV_TESTS=OFF "${launcher[@]}" >/dev/null
  fi
  cmake --build "$dir" --target zelvaro-access-server >&2
  echo "$dir/tools/access-server/zelvaro-access-server"
}

for arch in "${arches[@]}"; do
  dir=build/cross-$arch
  qemu=${QEMU[$arch]}
  emulator=""
  t0=$(stamp)
  echo "== cross $arch: building in $dir"
  if [ -n "$qemu" ]; then
    emulator=$(command -v "$qemu") || { echo "cross: $qemu is missing (package qemu-user-static)" >&2; exit 1; }
  fi
  with_tests=OFF
  [ "$test" = 1 ] && with_tests=ON
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$arch.cmake" \
    -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DZV_GUI=OFF -DZV_WERROR=ON -DZV_TESTS=$with_tests \
    -DZV_GTEST_SOURCE_DIR=/usr/src/googletest "${launcher[@]}" >/dev/null
  targets=("${CLI_TARGETS[@]}")
  [ "$test" = 1 ] && targets+=("${TEST_TARGETS[@]}")
  cmake --build "$dir" --target "${targets[@]}"
  size=$(stat -c %s "$dir/tools/cli/zelvaro-cli")
  echo "cross $arch: zelvaro-cli $size bytes (static, stripped), built in $(took "$t0") s"

  if [ "$test" = 1 ]; then
    t1=$(stamp)
    ctest --test-dir "$dir" -L "$TEST_LABELS" --output-on-failure -j2 --timeout 300
    echo "cross $arch: unit tests${qemu:+ under $qemu} in $(took "$t1") s"
  fi

  if [ "$e2e" = 1 ]; then
    t1=$(stamp)
    server=$(host_server)
    rc=0
    ZV_CLI_EMULATOR=$emulator bash tests/harness/netns.sh --server "$server" \
      --config tests/e2e/e2e.conf -- python3 tests/e2e/e2e_test.py "$dir/tools/cli/zelvaro-cli" foreign-session || rc=$?
    if [ "$rc" = 77 ]; then
      echo "cross $arch: end-to-end session SKIPPED (no network namespaces here; see above)"
    elif [ "$rc" != 0 ]; then
      echo "cross $arch: end-to-end session FAILED" >&2
      exit "$rc"
    else
      echo "cross $arch: end-to-end session${qemu:+ under $qemu} in $(took "$t1") s"
    fi
  fi

  if [ "$package" = 1 ]; then
    rm -f "$dir"/zelvaro-cli_*.deb
    (cd "$dir" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
    ls "$dir"/zelvaro-cli_*.deb
  fi
done
