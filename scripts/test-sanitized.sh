#!/usr/bin/env bash
# Builds narlo and its tests with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs the whole suite there. Any report fails the run: undefined behaviour
# aborts (-fno-sanitize-recover), and so does every address error.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DNARLO_SANITIZE=ON
cmake --build build-asan -j"$(nproc)"
cd build-asan
# Leak reports stay off: the toolkit's font and D-Bus caches live until exit by design.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --output-on-failure -j"$(nproc)"
