#!/usr/bin/env bash
# Sets up, builds and starts qm738-demo: the program with one virtual instrument attached.
# With --real it starts qm738, which talks to a real instrument over USB.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build qm738 qm738-demo
program=qm738-demo
[ "${1:-}" = "--real" ] && program=qm738
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display; starting under xvfb-run" >&2
  exec xvfb-run -a -s '-screen 0 1024x768x24' "./build/src/app/$program"
fi
exec "./build/src/app/$program"
