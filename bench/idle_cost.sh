#!/bin/bash
# CPU time of narlo with nothing to do, as % of one core, against a bare Qt window.
# Each program runs in a window of its own Xvfb server; after a few seconds to settle, the
# user and system time of the process (utime + stime in /proc/<pid>/stat) is read before and
# after a window of SECONDS seconds. That time is counted in clock ticks of 10 ms, charged to
# whoever runs when the tick comes, so a program that wakes briefly 20 times a second is
# only sampled; the run time its threads had in nanoseconds (/proc/<pid>/task/*/schedstat)
# is shown beside it, and how often the program woke: the times its main thread, and all its
# threads, went to sleep and were woken (voluntary context switches in /proc/<pid>/task/*/status).
#   narlo idle                 the window just started: only the status line scrolls its welcome text
#   narlo idle, minimized      the same window minimized: nothing should wake for it
#   narlo idle, unmapped       the same window unmapped but not minimized (another desktop): the same
#   narlo playing              a demo song played from the playlist, by a double-click on its line
#   narlo playing, minimized   the same, minimized: only the player's own work
#   bare window                bench_idle_bare: a Qt window holding one list
# There is no window manager under Xvfb: narlo_iconify (bench/iconify.cpp) minimizes and
# restores the window as one would (unmapped, WM_STATE iconic; mapped, WM_STATE normal).
# Usage: bench/idle_cost.sh [build-dir] [seconds]   (build with -DNARLO_BUILD_BENCH=ON)
set -euo pipefail

build=$(realpath "${1:-build}")
seconds=${2:-20}
settle=4
narlo=$build/narlo
sites=$build/narlo-demo-sites
bare=$build/bench/bench_idle_bare
iconify=$build/bench/narlo_iconify
for tool in "$narlo" "$sites" "$bare" "$iconify"; do
  [[ -x $tool ]] || { echo "missing $tool (build with -DNARLO_BUILD_BENCH=ON)" >&2; exit 2; }
done
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own, the first free one from :70 up.
source "$(dirname "$0")/xvfb.sh"
start_xvfb 70 89
pids+=("$xvfb_pid")
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

"$sites" >"$work/sites.env" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do grep -q '^NARLO_TUNEIN_HOST=' "$work/sites.env" 2>/dev/null && break; sleep 0.1; done
host=$(sed -n 's/^NARLO_DILANDAU_HOST=//p' "$work/sites.env")
[[ -n $host ]] || { echo "the demo sites did not start" >&2; exit 2; }
export NARLO_DILANDAU_HOST=$host NARLO_MP3SKULL_HOST=$host NARLO_SHOUTCAST_HOST=$host NARLO_TUNEIN_HOST=$host
export NARLO_AUDIO_OUTPUT=null
export XDG_RUNTIME_DIR=$work

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Run time of the threads alive now, in ns.
runtime() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
# Times the threads went to sleep and were woken: the main thread's, and all threads' alive now.
wakeups() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/task/$1/status"; }
all_wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s }'; }
hz=$(getconf CLK_TCK)

# Prints "% of a core" for the process over the measuring window, by clock ticks and by run
# time, then the wake-ups of its main thread and of all its threads.
measure() {
  local pid=$1
  local before after ran_before ran_after woke_before woke_after all_before all_after
  before=$(ticks "$pid")
  ran_before=$(runtime "$pid")
  woke_before=$(wakeups "$pid")
  all_before=$(all_wakeups "$pid")
  sleep "$seconds"
  kill -0 "$pid" 2>/dev/null || { echo "process $pid ended early" >&2; exit 1; }
  after=$(ticks "$pid")
  ran_after=$(runtime "$pid")
  woke_after=$(wakeups "$pid")
  all_after=$(all_wakeups "$pid")
  awk -v d=$((after - before)) -v r=$((ran_after - ran_before)) -v hz="$hz" -v s="$seconds" \
    -v w=$((woke_after - woke_before)) -v a=$((all_after - all_before)) \
    'BEGIN { printf "%.2f %.2f %d %d", 100 * d / hz / s, 100 * r / 1e9 / s, w, a }'
}

window_of() {
  local name=$1 id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -1) && [[ -n $id ]] && break
    sleep 0.1
  done
  echo "$id"
}

report() {
  local figures
  read -ra figures <<<"$2"
  printf '%-25s %6s %% of a core over %s s (run time %s %%), wake-ups: main thread %s, all threads %s\n' \
    "$1" "${figures[0]}" "$seconds" "${figures[1]}" "${figures[2]}" "${figures[3]}"
}

# Measures the window as it is, then minimized, then unmapped without being minimized (as on
# another virtual desktop), then shown again.
report_shown_and_minimized() {
  local what=$1 pid=$2 window=$3
  report "$what" "$(measure "$pid")"
  "$iconify" "$window" iconic
  sleep 1
  report "$what, minimized" "$(measure "$pid")"
  "$iconify" "$window" normal
  sleep 1
  xdotool windowunmap --sync "$window"
  sleep 1
  report "$what, unmapped" "$(measure "$pid")"
  xdotool windowmap --sync "$window"
}

# narlo idle.
"$narlo" >/dev/null 2>&1 &
pid=$!
pids+=($pid)
window=$(window_of '^narlo')
[[ -n $window ]] || { echo "no narlo window" >&2; exit 1; }
sleep "$settle"
report_shown_and_minimized "narlo idle" "$pid" "$window"
kill $pid

# narlo playing: a playlist of one demo song, in loop mode (on at start), so it plays on.
printf '\xef\xbb\xbfDemo song\r\nhttp://%s/songs/1.wav\r\n' "$host" >"$work/one.narlo"
"$narlo" "$work/one.narlo" >/dev/null 2>&1 &
pid=$!
pids+=($pid)
window=$(window_of '^narlo')
[[ -n $window ]] || { echo "no narlo window" >&2; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
for _ in 1 2 3 4 5; do
  xdotool mousemove $((X + 120)) $((Y + 22)) click --repeat 2 --delay 120 1
  sleep 1
  [[ $(xdotool getwindowname "$window") == "narlo [Playing]" ]] && break
done
[[ $(xdotool getwindowname "$window") == "narlo [Playing]" ]] || { echo "the song did not play" >&2; exit 1; }
# The pointer leaves the window, so no hover stays.
xdotool mousemove 1000 700
sleep "$settle"
report_shown_and_minimized "narlo playing" "$pid" "$window"
[[ $(xdotool getwindowname "$window") == "narlo [Playing]" ]] || { echo "the song stopped" >&2; exit 1; }
kill $pid

# The bare window.
"$bare" >/dev/null 2>&1 &
pid=$!
pids+=($pid)
[[ -n $(window_of '^bare$') ]] || { echo "no bare window" >&2; exit 1; }
sleep "$settle"
report "bare window" "$(measure $pid)"
kill $pid
