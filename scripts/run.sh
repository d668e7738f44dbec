#!/usr/bin/env bash
# Installs what is needed, builds, and starts narlo on the offline demo sites: one local
# server that plays the song search sites, the Internet Archive, the station directories
# (SHOUTcast, Radio Browser, an Icecast directory, a channel list), the songs and the radio
# streams. The demo sites stop when narlo ends, however it ends (closed, crashed, Ctrl-C).
# They take the same port on every run (8765, or NARLO_DEMO_PORT), so a playlist saved on
# them plays again next time. Arguments are passed on to narlo. scripts/run-real.sh starts
# narlo on the real sites.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --run
bash scripts/build.sh --run

demo_sites=$(find build -name narlo-demo-sites -type f -perm -u+x -print -quit)
if [[ -z "$demo_sites" ]]; then
  echo "narlo-demo-sites was not built" >&2
  exit 1
fi
log=build/narlo-demo-sites.log
"$demo_sites" >"$log" 2>&1 &
demo_pid=$!
stop_demo_sites() {
  kill "$demo_pid" 2>/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
}
trap stop_demo_sites EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The demo sites print their settings once they listen, then a line that they serve.
for _ in $(seq 1 200); do
  grep -q '^Serving ' "$log" && break
  if ! kill -0 "$demo_pid" 2>/dev/null; then
    cat "$log" >&2
    echo "narlo-demo-sites did not start" >&2
    exit 1
  fi
  sleep 0.05
done
# shellcheck source=scripts/demo-settings.sh
source scripts/demo-settings.sh
demo_settings "$log"
if [[ -z "${NARLO_TUNEIN_HOST:-}" || -z "${NARLO_RADIOBROWSER_URL:-}" || -z "${NARLO_ARCHIVE_URL:-}" ]]; then
  cat "$log" >&2
  echo "narlo-demo-sites gave no host settings" >&2
  exit 1
fi
# Their port was taken (another run of them?): they say so, and addresses saved now differ.
grep '^Port [0-9]* is taken' "$log" >&2 || true
echo "Demo sites on $NARLO_DILANDAU_HOST (requests logged in $log)"

status=0
build/narlo "$@" || status=$?
exit "$status"
