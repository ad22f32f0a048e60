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
