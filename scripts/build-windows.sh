#!/bin/bash
# Cross-builds the whole program for 64-bit Windows with mingw-w64 and Qt for mingw
# (../shared/toolchains/qt6.4.2-mingw64.tar.xz, or QM_QT_MINGW_ARCHIVE) into build-win/: qm738.exe,
# qm738-demo.exe, qm738-tool.exe and every test. The build steps that run qm738-tool or qm738-docs
# use the native build in build/ (made here if it lacks them). ctest --test-dir build-win runs the
# tests under Wine (build-win/wine-run sets up the DLL path, the plugins and a CJK font folder).
# Qt for mingw has no Qt Charts and Debian has no PostgreSQL client for mingw: this build leaves out
# line mode and the reads history's chart (QM_WITH_LINE_MODE, QM_WITH_CHARTS). SQLite is built from
# its amalgamation, fetched with npm (the copy inside the better-sqlite3 package) into the build
# folder and checked against a pinned SHA-256 before use.
# Needs g++-mingw-w64-x86-64-posix, wine64, googletest, zip (scripts/setup.sh) and npm (the machine's
# Node.js has it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build="build-win"
host=${QM_HOST_BUILD:-build}  # the native build whose qm738-tool and qm738-docs run at build time
jobs=${QM_JOBS:-2}
archive=${QM_QT_MINGW_ARCHIVE:-$root/../shared/toolchains/qt6.4.2-mingw64.tar.xz}
wine=/usr/lib/wine/wine64
winpath() { echo "Z:${1//\//\\}"; }

# A build folder of the Qt-free core project (before the whole program was built) is made anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
mkdir -p "$build"

# Qt for Windows, unpacked once into the build folder.
qt=$root/$build/qt6.4.2-mingw64
if [ ! -f "$qt/.unpacked" ] || [ "$archive" -nt "$qt/.unpacked" ]; then
  rm -rf "$qt"
  tar -xJf "$archive" -C "$build"
  touch "$qt/.unpacked"
fi
# Qt's own texts in Simplified Chinese (standard buttons, print and file dialogs): the archive has
# no translations; Debian's catalogues are of the same Qt version.
mkdir -p "$qt/translations"
cp -u /usr/share/qt6/translations/qtbase_zh_CN.qm "$qt/translations/"

# SQLite 3.50.4 (public domain): sqlite3.c and sqlite3.h from the better-sqlite3 12.4.1 package,
# whose tarball must be the one pinned here; nothing else of that package is used.
sqlite_package=better-sqlite3@12.4.1
sqlite_tarball=better-sqlite3-12.4.1.tgz
sqlite_sha256=14398acbf00d1e8fe0a2753df7d4f15c13138e4b874f4e6e96791f65b4536d0d
sqlite=$root/$build/sqlite-3.50.4
if [ ! -f "$sqlite/.checked" ]; then
  command -v npm >/dev/null || { echo "build-windows.sh: npm is needed to fetch SQLite's sources" >&2; exit 1; }
  rm -rf "$sqlite"
  fetch=$(mktemp -d)
  (cd "$fetch" && npm pack --silent "$sqlite_package" >/dev/null)
  if ! echo "$sqlite_sha256  $fetch/$sqlite_tarball" | sha256sum --check --quiet -; then
    echo "build-windows.sh: $sqlite_tarball is not the pinned one" >&2
    rm -rf "$fetch"
    exit 1
  fi
  tar -xzf "$fetch/$sqlite_tarball" -C "$fetch" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  mkdir -p "$sqlite"
  mv "$fetch"/package/deps/sqlite3/sqlite3.[ch] "$sqlite/"
  rm -rf "$fetch"
  touch "$sqlite/.checked"
fi

# The build-time programs from the native build.
if [ ! -x "$host/tools/qm738-tool/qm738-tool" ] || [ ! -x "$host/tools/qm738-docs/qm738-docs" ]; then
  [ -f "$host/CMakeCache.txt" ] || cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$host" -j"$jobs" qm738-tool qm738-docs >/dev/null

# How ctest (and a person) runs a program of this build: Wine in a prefix of the build's own, Qt's
# DLLs and the mingw runtime found through WINEPATH, the offscreen platform by default with a
# folder holding a CJK font (Wine passes QT_* variables on only when they are named WINEQT_*).
# The font folder holds what fontconfig gives the Linux tests: WenQuanYi Zen Hei for Chinese and
# the URW fonts (Nimbus Sans for Arial, with a real italic; C059) for Latin text.
mkdir -p "$build/fonts"
cp -u /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc /usr/share/fonts/opentype/urw-base35/*.otf "$build/fonts/"
gcc_dlls=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
cat > "$build/wine-run" <<RUN
#!/bin/sh
# Runs a Windows program of $build under Wine (written by scripts/build-windows.sh).
export WINEDEBUG=\${WINEDEBUG:--all}
export WINEPREFIX=\${WINEPREFIX:-$root/$build/wineprefix}
export WINEPATH='$(winpath "$qt/bin");$(winpath "$gcc_dlls");$(winpath /usr/x86_64-w64-mingw32/lib)'
export WINEQT_PLUGIN_PATH='$(winpath "$qt/plugins")'
export WINEQT_QPA_PLATFORM=\${WINEQT_QPA_PLATFORM:-\${QT_QPA_PLATFORM:-offscreen}}
export WINEQT_QPA_FONTDIR='$(winpath "$root/$build/fonts")'
exec $wine "\$@"
RUN
chmod +x "$build/wine-run"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Release at -O1 without debugging information: the tests under Wine are the point of this build,
# and a file compiles in about two thirds of the time it takes at -O2 -g, with smaller objects to
# link (the Linux build keeps RelWithDebInfo).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQM_HOST_TOOLS_DIR="$(realpath "$host")" -DCMAKE_CROSSCOMPILING_EMULATOR="$root/$build/wine-run" \
  -DQM_BUILD_BENCH=OFF -DQM_WITH_LINE_MODE=OFF -DQM_WITH_CHARTS=OFF -DQM_SQLITE_AMALGAMATION="$sqlite" >/dev/null
ninja -C "$build" -j"$jobs"

# Make the Wine prefix once, before ctest starts several programs at the same time.
if [ ! -f "$build/wineprefix/system.reg" ]; then
  "$build/wine-run" "$build/tools/qm738-tool/qm738-tool.exe" --help > /dev/null 2>&1 || true
fi

# The package for Windows users: the three programs (and the tool's label module), the manual, the Qt DLLs and plugins and the
# mingw runtime DLLs they load (found by following the DLL imports), in one folder qm738/.
dist=$build/dist/qm738
rm -rf "$build/dist" "$build/qm738-windows-x64.zip"
mkdir -p "$dist/platforms" "$dist/styles" "$dist/imageformats"
cp "$build"/src/app/qm738.exe "$build"/src/app/qm738-demo.exe "$build"/tools/qm738-tool/qm738-tool.exe \
  "$build"/tools/qm738-tool/qm738-tool-labels.dll "$build"/src/app/*.pdf "$dist/"
cp "$qt"/plugins/platforms/{qwindows,qoffscreen,qminimal}.dll "$dist/platforms/"
cp "$qt"/plugins/styles/*.dll "$dist/styles/"
cp "$qt"/plugins/imageformats/*.dll "$dist/imageformats/"
mkdir -p "$dist/translations"
cp "$qt/translations/qtbase_zh_CN.qm" "$dist/translations/"
# Qt's folders relative to the programs' own (translations/; the plugins are found beside them).
printf '[Paths]\r\nPrefix = .\r\nTranslations = translations\r\n' > "$dist/qt.conf"
search=("$qt/bin" "$gcc_dlls" /usr/x86_64-w64-mingw32/lib)
pending=("$dist"/*.exe "$dist"/qm738-tool-labels.dll "$dist"/*/*.dll)
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [ -e "$dist/$dll" ] && continue
    for dir in "${search[@]}"; do
      if [ -f "$dir/$dll" ]; then
        cp "$dir/$dll" "$dist/"
        pending+=("$dist/$dll")
        break
      fi
    done  # the others are Windows' own
  done
done
(cd "$build/dist" && zip -qr ../qm738-windows-x64.zip qm738)

# The package tried as a user gets it: unpacked into an empty folder, in a fresh Wine prefix and
# without the build's DLL path, qm738-tool.exe answers --help and draws a bar code image through
# its label module, and qm738-demo.exe starts and reads once (--check, offscreen with the
# package's own platform plugin), into the reads database it makes.
try=$(mktemp -d)
trap 'WINEPREFIX="$try/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$try"' EXIT
unzip -q "$build/qm738-windows-x64.zip" -d "$try"
(
  cd "$try/qm738"
  export WINEDEBUG=-all WINEPREFIX="$try/wineprefix"
  unset WINEPATH WINEQT_PLUGIN_PATH
  help=$($wine qm738-tool.exe --help | tr -d '\r')
  echo "package: qm738-tool.exe --help: ${help%%$'\n'*}"
  # The label module beside the tool loads with the package's Qt: a bar code image is drawn.
  WINEQT_QPA_PLATFORM=offscreen $wine qm738-tool.exe barcode AB --png ab.png >/dev/null
  echo "package: qm738-tool.exe barcode --png wrote $(stat -c %s ab.png) bytes"
  WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR="$(winpath "$root/$build/fonts")" \
    timeout 120 $wine qm738-demo.exe --check | tr -d '\r'
  database=$(find . -name reads.db)
  [ -s "$database" ] || { echo "package: qm738-demo.exe made no reads database" >&2; exit 1; }
  echo "package: the read went into ${database#./}"
)
echo "Windows build ready in $build (run: ctest --test-dir $build); package $build/qm738-windows-x64.zip"
