#!/usr/bin/env bash
# Builds the Linux package (.deb) with CPack and checks what went into it.
#
#   bash scripts/package.sh [BUILD_DIR]
#
# Without BUILD_DIR it configures and builds a RelWithDebInfo tree in build-package/ (no tests, no
# benchmarks); a given tree must be a normal build of the programs (no sanitizers, no fuzzing).
# Progress goes to standard error; the only line on standard output is the path of the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
exec 3>&1 1>&2

bash scripts/setup.sh

for entry in data/desktop/*.desktop; do
  desktop-file-validate "$entry"
done

cache_value() {  # build dir, variable -> its value in CMakeCache.txt (empty when absent)
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

if [ $# -ge 1 ]; then
  build=$(realpath "$1")
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "package.sh: $build is not a CMake build tree" >&2
    exit 2
  fi
  if [ -n "$(cache_value "$build" QM_SANITIZE)" ] || [ "$(cache_value "$build" QM_BUILD_FUZZ)" = ON ] ||
    [ "$(cache_value "$build" QM_WITH_GUI)" = OFF ]; then
    echo "package.sh: $build is a sanitizer, fuzzing or core-only build; package a normal build" >&2
    exit 2
  fi
  cmake "$build" >/dev/null  # picks up the packaging rules if the tree predates them
else
  build=$root/build-package
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_TESTS=OFF \
    -DQM_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)"

log=$(cd "$build" && cpack -G DEB 2>&1) || {
  echo "$log"
  exit 1
}
echo "$log"
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' <<<"$log")
if [ ! -f "$deb" ]; then
  echo "package.sh: cpack named no .deb" >&2
  exit 1
fi

# Check the package's content against the build tree.
staged=$(mktemp -d)
trap 'rm -rf "$staged"' EXIT
dpkg-deb -x "$deb" "$staged"
fail() {
  echo "package.sh: $*" >&2
  exit 1
}
manual="QM-738使用说明书.pdf"
for path in usr/bin/qm738 usr/bin/qm738-demo usr/bin/qm738-tool usr/lib/qm738/qm738-tool-labels.so usr/lib/qm738/qm738-tool-line \
  usr/share/man/man1/qm738-tool.1 \
  usr/lib/qm738/qm738 usr/lib/qm738/qm738-demo "usr/lib/qm738/$manual" "usr/share/doc/qm738/$manual" \
  usr/share/applications/qm738.desktop usr/share/applications/qm738-demo.desktop \
  usr/share/icons/hicolor/48x48/apps/qm738.png usr/share/icons/hicolor/scalable/apps/qm738.svg \
  usr/lib/udev/rules.d/70-qm738.rules; do
  [ -e "$staged/$path" ] || fail "the package lacks /$path"
done
for entry in "$staged"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry"
done

tool=$build/tools/qm738-tool/qm738-tool
for program in qm738 qm738-demo; do
  packaged=$staged/usr/lib/qm738/$program
  built=$build/src/app/$program
  file "$packaged" | grep -q ', stripped' || fail "/usr/lib/qm738/$program is not stripped"
  # The same entries (index, size, name) as the built program; offsets differ after stripping.
  want=$("$tool" container list "$built" | awk '{print $1, $3, $4}')
  have=$("$tool" container list "$packaged" | awk '{print $1, $3, $4}') ||
    fail "/usr/lib/qm738/$program carries no container"
  [ "$want" = "$have" ] || fail "/usr/lib/qm738/$program carries other entries than $built"
  while read -r index _; do
    "$tool" container extract "$built" "$index" "$staged/want.bin"
    "$tool" container extract "$packaged" "$index" "$staged/have.bin"
    cmp -s "$staged/want.bin" "$staged/have.bin" || fail "entry $index of /usr/lib/qm738/$program differs"
  done <<<"$want"
  echo "package.sh: /usr/lib/qm738/$program: stripped, $(wc -l <<<"$have") carried entries as built"
done

depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqt6widgets6' <<<"$depends" || fail "Depends lacks the Qt libraries: $depends"
echo "package.sh: Depends: $depends"
echo "package.sh: $(dpkg-deb -c "$deb" | wc -l) entries, $(stat -c %s "$deb") bytes"
echo "$deb" >&3
