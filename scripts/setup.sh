#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages) and builds.
# Idempotent: when every package is there it goes straight to the build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KV_BUILD_DIR:-$here/build}

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-declarative-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  python3 python3-dbf python3-dbfread libdbd-xbase-perl
  fonts-arphic-uming poppler-utils libxlsxwriter-dev xdg-utils qt6-translations-l10n
  xvfb xauth xdotool dbus-daemon at-spi2-core python3-pyatspi
  clang libclang-rt-14-dev llvm-14
  libzip-dev libfreexl-dev python3-openpyxl python3-xlwt
  libopencc-dev libopencc-data
  unixodbc-dev odbc-postgresql postgresql
  libsodium-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Paths inside the checkout are hashed relative to it, so another checkout of the
# same sources (a fresh clone, a second work tree) finds the same cache entries.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
if [ ! -f "$build/build.ninja" ]; then
  # The programs are linked without debug information: the objects keep it, and
  # a hundred statically linked test programs would otherwise fill gigabytes.
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_EXE_LINKER_FLAGS=-Wl,--strip-debug
fi
cmake --build "$build" -j"${KV_JOBS:-$(nproc)}"
