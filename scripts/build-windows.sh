#!/bin/bash
# Cross-builds the Qt-free cores, their tests and qm738-tool.exe for 64-bit Windows with mingw-w64
# into build-win/, and gets Wine ready to run them (ctest --test-dir build-win runs the tests
# under Wine). Needs g++-mingw-w64-x86-64-posix, wine64 and googletest (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-win
export WINEDEBUG=-all WINEPREFIX="$PWD/$build/wineprefix"

cmake -S cmake/windows-core -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-w64.cmake"
ninja -C "$build" -j"${QM_JOBS:-2}"

# Make the Wine prefix once, before ctest starts several programs at the same time.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wine64 "$build/tools/qm738-tool/qm738-tool.exe" --help > /dev/null 2>&1 || true
fi
echo "Windows build ready in $build (run: ctest --test-dir $build)"
