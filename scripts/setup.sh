#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Idempotent: when everything is present it installs nothing and prints nothing.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
  qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n
  libhidapi-dev libudev-dev libcups2-dev libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev libzxing-dev
  libcli11-dev nlohmann-json3-dev
  fonts-wqy-zenhei fonts-urw-base35 xvfb xauth imagemagick
  cups cups-client printer-driver-cups-pdf poppler-utils zbar-tools socat
  g++-mingw-w64-x86-64-posix wine64 googletest desktop-file-utils yamllint dpkg-dev file zip unzip xdotool
  postgresql postgresql-client libpq-dev openssl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
