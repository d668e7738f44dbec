#!/usr/bin/env bash
# A new user's first run, on fresh Debian 12 roots: the time from `bash scripts/run.sh` to
# narlo's window, and how many packages (and MB) the run command installed, for this tree
# and for another commit of its repository (the reference), one after the other, each on
# JOBS cores (3 by default) and each downloading its own packages, as a new machine does.
# As root; needs debootstrap; downloads Debian packages only; about half an hour.
#   bash bench/first_run.sh [reference commit] [work folder, default /tmp/narlo-first-run]
# Without a reference commit only this tree is measured.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
reference=${1:-}
work=$(realpath -m "${2:-/tmp/narlo-first-run}")
jobs=${JOBS:-3}
# shellcheck source=scripts/fresh-root.sh
source scripts/fresh-root.sh
for tool in debootstrap Xvfb xdotool bc; do
  command -v "$tool" >/dev/null || fail "$tool is needed (apt-get install debootstrap xvfb xdotool bc)"
done
root=$work/root
trap cleanup_roots EXIT
pristine_root

# One first run of the tree at $1 (named $2): prints its figures.
first_run() {
  local tree=$1 name=$2 display started window elapsed before after log=$work/$2.log
  fresh_root "$root"
  copy_tree "$tree" "$root"
  # The window goes to an X server of the host's, through its socket.
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  for _ in $(seq 1 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  display=:$(head -n 1 "$work/display")
  mkdir -p "$root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  mounts+=("$root/tmp/.X11-unix")
  before=$(installed_in "$root" | wc -l)
  started=$(date +%s.%N)
  # A session of its own, so that the run command and all it started end together.
  setsid taskset -c "0-$((jobs - 1))" chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive DISPLAY="$display" NARLO_AUDIO_OUTPUT=null \
    bash -c 'cd /root/narlo && exec bash scripts/run.sh' >"$log" 2>&1 &
  local run=$!
  pids+=("$run")
  window=
  while kill -0 "$run" 2>/dev/null; do
    window=$(DISPLAY=$display xdotool search --onlyvisible --name '^narlo' 2>/dev/null | head -n 1 || true)
    [[ -n "$window" ]] && break
    sleep 0.2
  done
  elapsed=$(echo "$(date +%s.%N) - $started" | bc)
  [[ -n "$window" ]] || { tail -n 30 "$log" >&2; fail "$name: no window"; }
  after=$(installed_in "$root" | wc -l)
  local size
  size=$(in_root "$root" du -sm /usr | cut -f1)
  kill -- -"$run" 2>/dev/null || true
  wait "$run" 2>/dev/null || true
  printf '%s: window after %.0f s; %d packages installed (%d before), /usr %d MB\n' \
    "$name" "$elapsed" "$((after - before))" "$before" "$size"
  umount "$root/tmp/.X11-unix"
  remove_root "$root"
}

first_run "$source_dir" "this tree"
if [[ -n "$reference" ]]; then
  tree=$work/reference
  rm -rf "$tree"
  mkdir -p "$tree"
  git -C "$source_dir" archive "$reference" | tar -C "$tree" -xf -
  first_run "$tree" "reference $reference"
fi
