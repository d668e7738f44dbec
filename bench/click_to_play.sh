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
# The mpv program is the reference of this benchmark only, not a dependency of narlo.
command -v mpv >/dev/null || bash "$(dirname "$0")/../scripts/deps.sh" mpv

source "$(dirname "$0")/xvfb.sh"
start_xvfb 140 189
trap 'kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null || true' EXIT

NARLO_AUDIO_OUTPUT=null "$build/bench/bench_click_to_play" "$runs"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
