# Sourced by the benchmark scripts: start_xvfb FIRST LAST starts an Xvfb on the first free
# display number from FIRST to LAST, waits until it answers, exports DISPLAY and sets
# xvfb_pid; the caller stops it. Exits the script when no display comes up.
start_xvfb() {
  local n
  for n in $(seq "$1" "$2"); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 100); do
      xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
  done
  echo "no X server" >&2
  exit 2
}
