#!/usr/bin/env bash
# Builds the Qt-free libraries, zelvaro-cli.exe and their unit tests for
# Windows (x86-64) with Debian's MinGW-w64 compiler into build/win64/, and
# optionally runs them under Wine in a Wine prefix made fresh for the run.
#
# usage: scripts/win64.sh [--test] [--e2e]
#   --test   the protocol, settings, platform and store unit tests of the
#            Windows build under Wine (among them the Win32 side of the
#            platform layer and the settings-file reader beside
#            GetPrivateProfileStringW), and the registry check: a save lands
#            in the registry with its value types ("reg query"), and the
#            registry editor's export of the key loads through the Linux file
#            store to the same record
#   --e2e    one session of zelvaro-cli.exe under Wine in the client's network
#            namespace against the native zelvaro-access-server (root):
#            handshake, statistics, messages kept in messages\, the close
#            handshake, every datagram confirmed byte for byte by the server
#
# Native helpers (the access server, the settings probe) are built in
# $ZV_HOST_BUILD (default build/win64-host). Wine runs headless (no DISPLAY),
# quiet (WINEDEBUG=-all), without the Mono and Gecko installers and the menu
# builder, in the Russian locale (ANSI code page 1251, from a locale compiled
# into the build directory), so that settings files read as on the system's
# own desktops.
set -euo pipefail
cd "$(dirname "$0")/.."

test=0 e2e=0
for a in "$@"; do
  case "$a" in
    --test) test=1 ;;
    --e2e) e2e=1 ;;
    *) echo "usage: $0 [--test] [--e2e]" >&2; exit 2 ;;
  esac
done

dir=build/win64
host=${ZV_HOST_BUILD:-build/win64-host}
CLI_TARGETS=(zelvaro-cli zv_protocol zv_platform zv_settings zv_msgdb)
TEST_TARGETS=(zv_protocol_wire_tests zv_protocol_session_tests zv_protocol_udp_tests zv_protocol_threaded_tests
              zv_settings_tests zv_msgdb_test zv_win32_tests zv_settings_probe)
TEST_LABELS='protocol|platform|settings|store'

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
stamp() { date +%s%N; }
took() { local d=$(( ($(stamp) - $1) / 100000000 )); echo "$(( d / 10 )).$(( d % 10 ))"; }

t0=$(stamp)
with_tests=OFF
[ "$test" = 1 ] && with_tests=ON
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  { echo "win64: x86_64-w64-mingw32-g++-posix is missing (package g++-mingw-w64-x86-64-posix)" >&2; exit 1; }
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/win64.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DZV_GUI=OFF -DZV_WERROR=ON -DZV_TESTS=$with_tests \
  -DZV_GTEST_SOURCE_DIR=/usr/src/googletest "${launcher[@]}" >/dev/null
targets=("${CLI_TARGETS[@]}")
[ "$test" = 1 ] && targets+=("${TEST_TARGETS[@]}")
cmake --build "$dir" --target "${targets[@]}"
echo "win64: zelvaro-cli.exe $(stat -c %s "$dir/tools/cli/zelvaro-cli.exe") bytes (static, stripped), built in $(took "$t0") s"
[ "$test" = 1 ] || [ "$e2e" = 1 ] || exit 0

# ---- Wine ---------------------------------------------------------------------
command -v wine >/dev/null || { echo "win64: wine is missing (packages wine, wine64)" >&2; exit 1; }
host_targets=()
[ "$test" = 1 ] && host_targets+=(zv_settings_probe)
[ "$e2e" = 1 ] && host_targets+=(zelvaro-access-server)
if [ ! -f "$host/CMakeCache.txt" ]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_WERROR=ON -DZV_GUI=OFF -DZV_TESTS=ON \
    "${launcher[@]}" >/dev/null
fi
cmake --build "$host" --target "${host_targets[@]}" >/dev/null

# The Russian locale for Wine's code pages, compiled once into the build tree
# (glibc reads it through LOCPATH; the machine's own locales stay untouched).
# It is compiled aside and moved into place whole, so that a run cut short
# while compiling leaves no half-made locale for later runs to take.
locales="$PWD/$dir/locale"
if [ ! -d "$locales/ru_RU.UTF-8" ]; then
  mkdir -p "$locales"
  rm -rf "$locales/ru_RU.UTF-8.new.$$"
  localedef -i ru_RU -f UTF-8 "$locales/ru_RU.UTF-8.new.$$"
  mv -T "$locales/ru_RU.UTF-8.new.$$" "$locales/ru_RU.UTF-8" 2>/dev/null || rm -rf "$locales/ru_RU.UTF-8.new.$$"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zv-win64.XXXXXX")
# Without the menu builder: it would make menu and file-type folders in the
# user's home, outside the prefix that the run removes.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEARCH=win64
export LOCPATH="$locales"
# (This shell itself cannot load the locale: it read LOCPATH at its start.)
{ export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8; } 2>/dev/null
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  local rc=$?
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT

wine_t0=$(stamp)
t1=$(stamp)
wineboot -i >/dev/null 2>&1
echo "win64: fresh Wine prefix in $(took "$t1") s"

if [ "$test" = 1 ]; then
  t1=$(stamp)
  ctest --test-dir "$dir" -L "$TEST_LABELS" --output-on-failure -j2 --timeout 300
  echo "win64: unit tests under Wine in $(took "$t1") s"

  # A save on Windows, its value types as "reg query" shows them, and the
  # registry editor's export of the key read by the Linux file store.
  t1=$(stamp)
  name="zv-probe-$$.exe"
  key="HKEY_CURRENT_USER\\Software\\Halvinor\\$name"
  wine "$dir/tests/win32/zv_settings_probe.exe" save "Software\\Halvinor\\$name" | tr -d '\r' >"$work/saved.txt"
  wine reg query "$key" | tr -d '\r' >"$work/query.txt"
  bad=0
  while read -r value type; do
    grep -qE "^ +$value +$type( |\$)" "$work/query.txt" || { echo "win64: $value is not $type:" >&2; bad=1; }
  done <<'TYPES'
ServerIP REG_SZ
ServerPort REG_DWORD
Password REG_SZ
login REG_SZ
autoconn REG_DWORD
reconnect REG_DWORD
savepassword REG_DWORD
NeverSavePassword REG_DWORD
BindPassHDD REG_DWORD
GridRowCount REG_DWORD
LowCashWarning REG_DWORD
LowCash REG_BINARY
Width REG_DWORD
Height REG_DWORD
StatType REG_SZ
updown REG_DWORD
outHintCash REG_DWORD
outHintTraffic REG_DWORD
outHintTrafficDir REG_DWORD
DirName0 REG_SZ
DirName9 REG_SZ
Currency REG_SZ
MinimizeOnClose REG_DWORD
TYPES
  grep -qE '^ +LowCash +REG_BINARY +0000000000802940$' "$work/query.txt" ||
    { echo "win64: LowCash is not the 8 bytes of 12.75" >&2; bad=1; }
  [ "$bad" = 0 ] || { cat "$work/query.txt" >&2; exit 1; }
  wine regedit /E "$(winepath -w "$work/export.reg")" "$key"
  "$host/tests/win32/zv_settings_probe" load "$work/export.reg" "$key" >"$work/loaded.txt"
  "$host/tests/win32/zv_settings_probe" expected >"$work/expected.txt"
  if ! diff -u "$work/expected.txt" "$work/saved.txt" || ! diff -u "$work/saved.txt" "$work/loaded.txt"; then
    echo "win64: the registry export does not load to the saved record" >&2
    exit 1
  fi
  echo "win64: registry value types and the export's load checked in $(took "$t1") s"
fi

if [ "$e2e" = 1 ]; then
  t1=$(stamp)
  # Wine's socket calls are made by the wineserver: it must start inside the
  # client's namespace, so none may be running for this prefix now. The
  # harness ends it with everything else in the namespace.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rc=0
  ZV_CLI_EMULATOR="wine" bash tests/harness/netns.sh --server "$host/tools/access-server/zelvaro-access-server" \
    --config tests/e2e/e2e.conf -- python3 tests/e2e/e2e_test.py "$PWD/$dir/tools/cli/zelvaro-cli.exe" kept-messages || rc=$?
  if [ "$rc" = 77 ]; then
    echo "win64: end-to-end session SKIPPED (no network namespaces here; see above)"
  elif [ "$rc" != 0 ]; then
    echo "win64: end-to-end session FAILED" >&2
    exit "$rc"
  else
    echo "win64: end-to-end session under Wine in $(took "$t1") s"
  fi
fi
echo "win64: Wine part (fresh prefix included) in $(took "$wine_t0") s"
