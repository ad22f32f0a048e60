#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the same tests built with
# AddressSanitizer + UndefinedBehaviorSanitizer, then the instrument-link tests under
# ThreadSanitizer. Printing tests use a private CUPS daemon with PDF queues, the shared-database
# tests a private PostgreSQL cluster; with CI=true a service that cannot start fails the run.
# At the end (also when a stage fails) it prints how long each stage that ran took.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# Stage times: "stage NAME" ends the stage before it and starts the next; the table comes at exit,
# the last stage marked FAILED when the script stops with an error.
stage_names=()
stage_seconds=()
stage_start=
minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
stage_end() {
  if [ -n "$stage_start" ]; then
    stage_seconds+=($((SECONDS - stage_start)))
    stage_start=
  fi
}
stage() {
  stage_end
  stage_names+=("$1")
  stage_start=$SECONDS
  echo "== $1"
}
stage_summary() {  # exit status of the script
  local status=$1 last=$((${#stage_names[@]} - 1)) i mark
  stage_end
  echo "== stage times"
  for ((i = 0; i <= last; i++)); do
    mark=ok
    [ "$i" -eq "$last" ] && [ "$status" -ne 0 ] && mark=FAILED
    printf '%8s  %-6s  %s\n' "$(minutes "${stage_seconds[i]}")" "$mark" "${stage_names[i]}"
  done
  printf '%8s  %-6s  %s\n' "$(minutes "$SECONDS")" "$([ "$status" -eq 0 ] && echo ok || echo "exit $status")" "all"
}
# What the exit must undo (CUPS, PostgreSQL; the package while it is installed), then the table.
cleanup=:
on_exit() {
  local status=$?
  eval "$cleanup" || true
  stage_summary "$status"
}
trap on_exit EXIT

stage "setup (packages, CUPS, PostgreSQL)"
bash scripts/setup.sh

jobs=$(nproc)
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
export QT_QPA_PLATFORM=offscreen

# The test builds carry line tables only (-g1): enough for a failing test's or a sanitizer's stack,
# at two thirds of the compile time of full debug information. The sanitizer builds use -O1, as the
# sanitizers advise, which halves their compile time again.
configure_and_build() {  # dir, optimisation, extra cmake args...
  local dir=$1 opt=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt -g1 -DNDEBUG" "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
}

# A service that cannot start fails the run in CI; elsewhere its tests report skipped.
service_failed() {  # what, which tests
  if [ "${CI:-}" = true ]; then
    echo "test.sh: $1 could not start (CI=true: failing the run)" >&2
    exit 1
  fi
  echo "test.sh: $1 could not start; $2 will report skipped" >&2
}

# shellcheck source=scripts/cups.sh
source scripts/cups.sh
# shellcheck source=scripts/postgres.sh
source scripts/postgres.sh
cleanup='cups_stop; pg_stop'
if cups_start && cups_add_queues; then
  export QM_CUPS_QUEUES="QM738-PDF,QM738-Label"
else
  service_failed CUPS "spooler tests"
fi
if ! pg_start; then
  service_failed PostgreSQL "shared-database tests"
fi

stage "build and test"
configure_and_build build -O2
(cd build && ctest --output-on-failure --no-tests=error -j "$jobs")

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
configure_and_build build-asan -O1 -DQM_SANITIZE=address,undefined -DQM_BUILD_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --no-tests=error -j "$jobs" -E '_Spooler')

stage "fuzz targets (a short run each)"
# Builds build-fuzz and runs every target for 15 s on its seed corpus (fuzz/corpus/<target>/).
scripts/fuzz.sh 15

stage "ThreadSanitizer (instrument link)"
configure_and_build build-tsan -O1 -DQM_SANITIZE=thread -DQM_WITH_GUI=OFF -DQM_BUILD_BENCH=OFF
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --no-tests=error -j "$jobs" -R '^test_(link|instrument|firmware)\.')

stage "Linux package"
# Packages the tree built above, installs the package, tries it from its installed place and
# removes it again, also when a check fails.
deb=$(bash scripts/package.sh build)
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
cleanup='$SUDO apt-get purge -y -qq qm738 >/dev/null 2>&1 || true; cups_stop; pg_stop'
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
# db migrate goes to the companion with the PostgreSQL client in /usr/lib/qm738 (port 1: refused).
line=$(/usr/bin/qm738-tool db migrate --host 127.0.0.1 --port 1 2>&1 || true)
case $line in
  *数据库无法连接*) echo "the installed qm738-tool hands db commands for the server to its companion" ;;
  *) echo "$line" >&2; exit 1 ;;
esac
rm -rf "$unpacked"
desktop-file-validate /usr/share/applications/qm738.desktop /usr/share/applications/qm738-demo.desktop
$SUDO apt-get purge -y -qq qm738 >/dev/null
cleanup='cups_stop; pg_stop'

stage "Windows build under Wine"
# The whole program and every test cross-built with mingw-w64 and Qt for mingw, the Windows package
# made and tried; ctest runs the tests under Wine (offscreen). No line mode and no history chart in
# this build (no PostgreSQL client or Qt Charts for mingw here): scripts/build-windows.sh.
bash scripts/build-windows.sh
# One Wine server with Wine's own services for all the test programs, started here and kept until
# the last test. Started by a test instead, the services would hold that test's output open (they
# inherit it) until the server stops, and ctest would wait on that test for minutes.
wineserver="env WINEPREFIX=$root/build-win/wineprefix /usr/lib/wine/wineserver"
cleanup="$cleanup; $wineserver -k"
$wineserver -p >/dev/null 2>&1
build-win/wine-run cmd /c exit 0 >/dev/null 2>&1 </dev/null
# A test that fails is run once more: now and then a program under Wine ends at its start with no
# output at all (once in some 500 programs, seen with a firmware test that passed on every rerun);
# a test that fails twice fails the stage.
(cd build-win && ctest --output-on-failure --no-tests=error -j "$jobs" --repeat until-pass:2)
$wineserver -k >/dev/null 2>&1
