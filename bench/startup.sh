#!/usr/bin/env bash
# Start-up to the mapped window: narlo against a bare Qt window holding one list, as whole
# processes under one Xvfb, in alternating runs (one warm-up of each first), medians.
# The time runs from just before exec to the MapNotify of the window, seen by
# narlo_mapwait, a small X client of ours (libxcb) watching the root window.
#
#   cmake -S . -B build -DNARLO_BUILD_BENCH=ON && cmake --build build -j3
#   bash bench/startup.sh [BUILD_DIR] [RUNS]       # defaults: build, 9
#
# Both run on the same private session bus (dbus-run-session), as on a desktop.
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-9}
for program in narlo bench/bare_window bench/narlo_mapwait; do
  [[ -x $build/$program ]] || { echo "missing $build/$program (configure with -DNARLO_BUILD_BENCH=ON)" >&2; exit 2; }
done

if [[ -z ${NARLO_BENCH_BUS:-} ]]; then
  NARLO_BENCH_BUS=1 exec dbus-run-session -- bash "$0" "$build" "$runs"
fi

source "$(dirname "$0")/xvfb.sh"
start_xvfb 140 189
trap 'kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null || true' EXIT

time_one() {  # title program: milliseconds to the map
  local ms
  if ! ms=$("$build/bench/narlo_mapwait" "$1" "$2" 2>/tmp/narlo_mapwait.$$.err); then
    echo "$2: no window \"$1\" mapped: $(cat /tmp/narlo_mapwait.$$.err)" >&2
    rm -f /tmp/narlo_mapwait.$$.err
    exit 1
  fi
  rm -f /tmp/narlo_mapwait.$$.err
  echo "$ms"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

time_one narlo "$build/narlo" >/dev/null
time_one bare "$build/bench/bare_window" >/dev/null
narlo_times=() bare_times=()
for _ in $(seq "$runs"); do
  narlo_times+=("$(time_one narlo "$build/narlo")")
  bare_times+=("$(time_one bare "$build/bench/bare_window")")
done
narlo_median=$(printf '%s\n' "${narlo_times[@]}" | median)
bare_median=$(printf '%s\n' "${bare_times[@]}" | median)
echo "narlo:        ${narlo_times[*]} ms"
echo "bare window:  ${bare_times[*]} ms"
echo "medians of $runs: narlo $narlo_median ms, bare window $bare_median ms, ratio $(awk -v a="$narlo_median" -v b="$bare_median" 'BEGIN { printf "%.2f", a / b }')"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
