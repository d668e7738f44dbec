#!/usr/bin/env bash
# Configures and builds narlo into build/: with `--run`, only the program and its demo sites
# (no test is configured or built); without it, everything, the tests too. JOBS=N builds with
# N jobs instead of one for each core.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
if [[ "${1:-}" == --run ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNARLO_BUILD_TESTS=OFF
  cmake --build build -j"$jobs" --target narlo narlo-demo-sites
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNARLO_BUILD_TESTS=ON
  cmake --build build -j"$jobs"
fi
