#!/usr/bin/env bash
# Installs what is missing, builds the runtime and plays the demo game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHO_BUILD_TESTS=OFF > /dev/null
cmake --build build-release -j "$(nproc)" --target hogame
game="$(pwd)/build-release/hogame"
cd demo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$game" "$@"
fi
exec "$game" "$@"
