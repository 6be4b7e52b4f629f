#!/usr/bin/env bash
# Installs what is missing, builds the runtime and plays the demo game.
#
#   bash tools/play-demo.sh              play until the window is closed
#   bash tools/play-demo.sh --frames N   stop after N frames (headless runs, CI)
#
# The game itself takes no arguments: it plays the folder it starts in
# (demo/), and the frame limit reaches it as HO_QUIT_AFTER_FRAMES.
set -euo pipefail
cd "$(dirname "$0")/.."

while [ $# -gt 0 ]; do
  case "$1" in
    --frames)
      [ $# -ge 2 ] || { echo "--frames needs a number" >&2; exit 2; }
      case "$2" in ''|*[!0-9]*) echo "--frames needs a number" >&2; exit 2 ;; esac
      export HO_QUIT_AFTER_FRAMES="$2"
      shift 2 ;;
    *)
      echo "usage: bash tools/play-demo.sh [--frames N]" >&2
      exit 2 ;;
  esac
done

# Without a display nothing can be shown: only a run that ends by itself
# plays then (the game itself refuses to play on without a frame limit).
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${HO_QUIT_AFTER_FRAMES:-}" ]; then
  echo "No display found: nothing can be shown. Give --frames N to play N frames on a virtual screen (xvfb-run)." >&2
  exit 1
fi

bash tools/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHO_BUILD_TESTS=OFF > /dev/null
cmake --build build-release -j "$(nproc)" --target hogame
game="$(pwd)/build-release/hogame"
cd demo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: playing on a virtual screen (xvfb-run); nothing will be visible." >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$game"
fi
exec "$game"
