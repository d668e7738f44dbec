#!/usr/bin/env bash
# Click to playing: narlo (in process, the real window and player under Xvfb) against a
# running mpv's own loadfile-to-playing, on the same song from the demo sites on 127.0.0.1.
# Installs the mpv program for this benchmark only (it is no dependency of narlo).
#
#   cmake -S . -B build -DNARLO_BUILD_BENCH=ON && cmake --build build -j3
#   bash bench/click_to_play.sh [BUILD_DIR] [RUNS]       # defaults: build, 9
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-9}
[[ -x $build/bench/bench_click_to_play && -x $build/narlo-demo-sites ]] ||
  { echo "missing $build/bench/bench_click_to_play (configure with -DNARLO_BUILD_BENCH=ON)" >&2; exit 2; }
if ! command -v mpv >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q && apt-get install -y -q --no-install-recommends mpv
fi

display=
for n in $(seq 140 189); do
  [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
  display=:$n
  break
done
[[ -n $display ]] || { echo "no free display" >&2; exit 2; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

NARLO_AUDIO_OUTPUT=null "$build/bench/bench_click_to_play" "$runs"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
