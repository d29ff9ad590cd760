#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need.
# Idempotent and non-interactive: apt-get update runs only when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git ccache
  clang llvm libclang-rt-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  # GUI
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev libx11-dev
  fonts-dejavu-core
  # network test harness
  iproute2 procps psmisc python3
  # desktop tests and the demo
  xvfb xauth openbox trayer xdotool wmctrl imagemagick x11-utils
  # usage record and its window
  libsqlite3-dev sqlite3 qt6-charts-dev libqt6opengl6-dev
  # the headless client as a service, and its builds for routers
  libsystemd-dev systemd qemu-user-static googletest
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-mips-linux-gnu
  # Wayland with a StatusNotifier tray, translations, package checks
  qt6-wayland sway waybar grim dbus dbus-x11 qt6-tools-dev qt6-tools-dev-tools
  qt6-l10n-tools lintian appstream desktop-file-utils librsvg2-bin
  # the Windows build of the Qt-free core, tested under Wine in the Russian
  # locale (compiled from the sources in locales)
  g++-mingw-w64-x86-64-posix wine wine64 locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "setup: missing packages (${missing[*]}); run this script as root or install sudo" >&2
    exit 1
  fi
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
