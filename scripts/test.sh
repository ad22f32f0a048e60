#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the same tests built with
# AddressSanitizer + UndefinedBehaviorSanitizer, then the instrument-link tests under
# ThreadSanitizer. Printing tests use a private CUPS daemon with PDF queues when it can start.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh

jobs=$(nproc)
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
export QT_QPA_PLATFORM=offscreen

configure_and_build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
}

# shellcheck source=scripts/cups.sh
source scripts/cups.sh
trap cups_stop EXIT
if cups_start && cups_add_queues; then
  export QM_CUPS_QUEUES="QM738-PDF,QM738-Label"
else
  echo "test.sh: CUPS could not start; spooler tests will report skipped" >&2
fi

echo "== build and test"
configure_and_build build
(cd build && ctest --output-on-failure --no-tests=error -j "$jobs")

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure_and_build build-asan -DQM_SANITIZE=address,undefined -DQM_BUILD_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --no-tests=error -j "$jobs" -E '_Spooler')

echo "== fuzz targets (a short run each)"
# Builds build-fuzz and runs every target for 15 s on its seed corpus (fuzz/corpus/<target>/).
scripts/fuzz.sh 15

echo "== ThreadSanitizer (instrument link)"
configure_and_build build-tsan -DQM_SANITIZE=thread -DQM_WITH_GUI=OFF -DQM_BUILD_BENCH=OFF
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --no-tests=error -j "$jobs" -R '^test_(link|instrument|firmware)\.')

echo "== Linux package"
# Packages the tree built above, installs the package, tries it from its installed place and
# removes it again, also when a check fails.
deb=$(bash scripts/package.sh build)
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
trap '$SUDO apt-get purge -y -qq qm738 >/dev/null 2>&1 || true; cups_stop' EXIT
$SUDO apt-get install -y -qq --reinstall "$deb" >/dev/null
help=$(/usr/bin/qm738-tool --help)
echo "${help%%$'\n'*}"
/usr/bin/qm738-tool container list /usr/bin/qm738
unpacked=$(mktemp -d)
for name in ARM MiniMCU; do
  index=$(/usr/bin/qm738-tool container list /usr/bin/qm738 | awk -v entry="$name.lzh" '$4 == entry { print $1 }')
  /usr/bin/qm738-tool container extract /usr/bin/qm738 "${index:?no $name.lzh in /usr/bin/qm738}" "$unpacked/$name.lzh"
  /usr/bin/qm738-tool lzhuf decode "$unpacked/$name.lzh" "$unpacked/$name.hex"
  cmp "$unpacked/$name.hex" "build/data/$name.hex"
done
echo "the installed qm738 carries the built ARM and MiniMCU firmware"
# The installed tool finds its label module in /usr/lib/qm738.
/usr/bin/qm738-tool barcode AB --png "$unpacked/ab.png" >/dev/null
echo "the installed qm738-tool draws bar code images with its label module"
rm -rf "$unpacked"
desktop-file-validate /usr/share/applications/qm738.desktop /usr/share/applications/qm738-demo.desktop
$SUDO apt-get purge -y -qq qm738 >/dev/null
trap cups_stop EXIT

echo "== Windows build under Wine"
# The Qt-free cores, their tests and qm738-tool.exe cross-built with mingw-w64; ctest runs them under Wine.
bash scripts/build-windows.sh
(cd build-win && ctest --output-on-failure --no-tests=error -j "$jobs")
