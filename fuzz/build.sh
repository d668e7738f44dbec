#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer into build-fuzz/ at the top of the
# worktree (or $NARLO_FUZZ_BUILD). Installs clang and its fuzzer runtime first if missing;
# when everything is there it asks no package server at all.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${NARLO_FUZZ_BUILD:-$root/build-fuzz}

bash "$root/scripts/deps.sh" clang libclang-rt-14-dev

CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${NARLO_FUZZ_JOBS:-3}"
