#!/usr/bin/env bash
# Builds the fuzz targets, then runs each for the given number of seconds from its seed
# corpus, and prints per target the executions and the findings.
#   fuzz/run.sh <seconds> [target...]     (default: every target, one after the other)
# The growing corpus and the findings (crash-, leak-, timeout-, oom- and slow-unit- files)
# go to build-fuzz/corpus/<target> and build-fuzz/findings/<target>; the seeds in
# fuzz/corpus/ are only read.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${NARLO_FUZZ_BUILD:-$root/build-fuzz}

all=(cut_between decode_references dilandau mp3skull decode_body stations pls playlist_file redirect engine_address
  archive_json browser_json http_reply engine_titles mpris command_line settings download_names browser_server
  icecast_xml somafm_json m3u_file pls_file xspf_file)
if (($# < 1)) || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 <seconds> [target...]   targets: ${all[*]}" >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")

# The longest input worth trying: pages are long, addresses and markers short.
max_len() {
  case $1 in
    dilandau | mp3skull | stations | decode_body | archive_json | browser_json | icecast_xml | somafm_json | \
      xspf_file) echo 16384 ;;
    cut_between | playlist_file | m3u_file | pls_file) echo 8192 ;;
    decode_references | pls | http_reply | engine_titles | mpris) echo 4096 ;;
    settings | browser_server) echo 2048 ;;
    redirect | engine_address | command_line | download_names) echo 1024 ;;
    *) echo 4096 ;;
  esac
}

# Several runs side by side build once first, then each skips the build (NARLO_FUZZ_NO_BUILD=1).
[[ -n ${NARLO_FUZZ_NO_BUILD:-} ]] || bash "$here/build.sh" >/dev/null

for t in "${targets[@]}"; do
  binary=$build/fuzz_$t
  [[ -x $binary ]] || { echo "unknown target: $t" >&2; exit 2; }
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  mkdir -p "$corpus" "$findings"
  cp -n "$here/corpus/$t/"* "$corpus/" 2>/dev/null || true
  log=$build/findings/$t.log
  start=$(date +%s)
  # A crash ends the run early; the next target still runs.
  set +e
  (cd "$findings" && "$binary" "$corpus" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 \
     -rss_limit_mb=2048 -report_slow_units=2 -print_final_stats=1 -artifact_prefix="$findings/") >"$log" 2>&1
  status=$?
  set -e
  elapsed=$(($(date +%s) - start))
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  found=$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
          -o -name 'oom-*' \) | wc -l)
  slow=$(find "$findings" -maxdepth 1 -type f -name 'slow-unit-*' | wc -l)
  printf '%-18s %8s s  %12s executions  corpus %6s  findings %s  slow units %s  exit %s\n' \
    "$t" "$elapsed" "${runs:-?}" "$(ls "$corpus" | wc -l)" "$found" "$slow" "$status"
done
