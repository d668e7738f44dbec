#!/usr/bin/env bash
# Builds every fuzz target (fuzz/build.sh: clang and libclang-rt-14-dev through
# scripts/deps.sh, then build-fuzz/) and runs each once over every input kept under
# fuzz/corpus/<target>/: the seeds, the hostile cases and the findings fixed since. No
# fuzzing, a replay of seconds; any crash, leak, broken invariant or time-out fails the run.
# Every target needs a corpus folder, and every corpus folder its target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NARLO_FUZZ_BUILD:-$root/build-fuzz}
export NARLO_FUZZ_BUILD=$build

bash "$root/fuzz/build.sh" >/dev/null

failed=()
shopt -s nullglob
for binary in "$build"/fuzz_*; do
  [[ -x $binary && -f $binary ]] || continue
  t=${binary##*/fuzz_}
  [[ -d $root/fuzz/corpus/$t ]] || { echo "$t: no fuzz/corpus/$t" >&2; failed+=("$t"); }
done
for corpus in "$root"/fuzz/corpus/*/; do
  t=$(basename "$corpus")
  binary=$build/fuzz_$t
  if [[ ! -x $binary ]]; then
    echo "$t: a corpus without a target" >&2
    failed+=("$t")
    continue
  fi
  files=("$corpus"*)
  if ((${#files[@]} == 0)); then
    echo "$t: empty corpus" >&2
    failed+=("$t")
    continue
  fi
  log=$(mktemp)
  start=$(date +%s)
  # Each file once; the first fault ends the target's run with its report.
  if "$binary" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/regression-" "${files[@]}" >"$log" 2>&1; then
    printf '%-18s %4d inputs  %3d s  ok\n' "$t" "${#files[@]}" $(($(date +%s) - start))
  else
    printf '%-18s %4d inputs  %3d s  FAILED\n' "$t" "${#files[@]}" $(($(date +%s) - start))
    grep -E 'Running: |invariant broken|ERROR: |SUMMARY: ' "$log" | tail -n 8 >&2 || true
    failed+=("$t")
  fi
  rm -f "$log"
done
if ((${#failed[@]})); then
  echo "fuzz regression failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz regression: every kept input passes"
