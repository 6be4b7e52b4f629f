#!/usr/bin/env bash
# Measures the demo standing still on its first screen at 1024x768 under a
# virtual X screen: frames a second, share of one core and peak resident
# memory. Two runs of the same start, N1 and N2 frames long, give the frame
# rate of the frames between them (start-up and the splash of some 1,000
# frames cancel out); the share of a core
# is sampled over the second run's last part from /proc.
#
#   bash tools/measure-standstill.sh BUILD_DIR_OR_GAME [N1 N2]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?build folder}"
n1="${2:-1500}"
n2="${3:-3300}"
if [ -d "$build" ]; then game="$(cd "$build" && pwd)/hogame"; else game="$(cd "$(dirname "$build")" && pwd)/$(basename "$build")"; fi
state="$(mktemp -d)"
trap 'rm -rf "$state"' EXIT
ticks=$(getconf CLK_TCK)

run() { # frames sample -> prints "seconds cpu_share peak_kb"
  local frames=$1 sample=$2
  (cd demo && XDG_DATA_HOME="$state" SDL_AUDIODRIVER=dummy HO_QUIT_AFTER_FRAMES="$frames" \
     xvfb-run -a -s "-screen 0 ${SCREEN:-1024x768}x24" "$game" > "$state/log.txt" 2>&1) &
  local wrapper=$! start pid="" t0=0 c0=0 t1=1 c1=0 hwm=0 c h
  start=$(date +%s.%N)
  for _ in $(seq 600); do
    for p in $(pgrep -x "$(basename "$game" | cut -c1-15)" || true); do
      [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$game" ] && pid=$p
    done
    [ -n "$pid" ] && break
    sleep 0.1
  done
  [ -n "$pid" ] || { echo "the game did not start" >&2; exit 1; }
  if [ "$sample" = 1 ]; then
    sleep "${WARM:-30}"
    t0=$(date +%s.%N); c0=$(awk '{print $14+$15}' "/proc/$pid/stat")
  fi
  while kill -0 "$pid" 2>/dev/null; do
    if c=$(awk '{print $14+$15}' "/proc/$pid/stat" 2>/dev/null); then
      t1=$(date +%s.%N); c1=$c
      # An ending process has no memory figures left: keep the last one.
      h=$(awk '/VmHWM/{print $2}' "/proc/$pid/status" 2>/dev/null || true)
      [ -n "$h" ] && hwm=$h
    fi
    sleep 0.5
  done
  wait $wrapper || true
  local end; end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc) $(echo "scale=3; ($c1 - $c0) / $ticks / ($t1 - $t0)" | bc) $hwm"
}
read -r ta _ _ <<< "$(run "$n1" 0)"
read -r tb share hwm <<< "$(run "$n2" 1)"
echo "fps $(echo "scale=1; ($n2 - $n1) / ($tb - $ta)" | bc)  core $(echo "scale=1; $share * 100 / 1" | bc) %  peak RSS $((hwm / 1024)) MB"
