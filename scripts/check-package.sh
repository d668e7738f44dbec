#!/usr/bin/env bash
# Checks the README's package step on fresh Debian 12 roots, as root. In one fresh root it
# runs the README's set-up and package commands as written (scripts/deps.sh, scripts/build.sh,
# then `cd build && cpack -G DEB`). In a second fresh root it installs that package with apt
# as a user would (recommended packages too, so the font for Chinese, Japanese and Korean
# titles), runs narlo there in a real window under Xvfb with a playlist of titles in several
# scripts (its screenshot is kept beside the roots), then removes it and checks that none of
# its files, no trace in the file-type and menu caches and none of the packages it brought
# is left. Needs debootstrap; downloads Debian packages only.
#   bash scripts/check-package.sh [work folder, default /tmp/narlo-package-check]
# JOBS=N builds with N cores instead of all of them. The first run makes a pristine root with
# debootstrap in the work folder and keeps it; every run copies it afresh.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
work=$(realpath -m "${1:-/tmp/narlo-package-check}")
build_root=$work/build-root
try_root=$work/try-root
archives=$work/apt-archives
SECONDS=0

# The tools this script uses itself, on the machine it runs on.
host_packages=(debootstrap xdotool imagemagick fontconfig)
missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# shellcheck source=scripts/fresh-root.sh
source scripts/fresh-root.sh
passed=0
cleanup() {
  cleanup_roots
  if ((passed)); then remove_root "$build_root" && remove_root "$try_root"; fi
}
trap cleanup EXIT
# Runs a long step with its output in a log, shown only when the step fails.
logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; fail "$* (log: $log)"; }
}

pristine_root

echo "== the README's set-up and package step in a fresh root"
fresh_root "$build_root"
copy_tree "$source_dir" "$build_root"
# The build uses every core this script may run on.
if [[ -n "${JOBS:-}" ]]; then taskset -cp "0-$((JOBS - 1))" $$ >/dev/null; fi
logged "$work/build.log" in_root "$build_root" sh -c \
  'cd /root/narlo && bash scripts/deps.sh && bash scripts/build.sh && cd build && cpack -G DEB'
debs=("$build_root"/root/narlo/build/narlo_*.deb)
[[ -f "${debs[0]}" ]] || fail "cpack made no package"
rm -f "$work"/narlo_*.deb
cp "${debs[0]}" "$work/"
deb=$(ls "$work"/narlo_*.deb)
dpkg-deb -I "$deb"
# libmpv is opened at run time, out of dpkg-shlibdeps' sight: the package must name it itself.
dpkg-deb -f "$deb" Depends | grep -q 'libmpv' || fail "the package does not depend on libmpv"
font=$(dpkg-deb -f "$deb" Recommends | grep -o '^[a-z0-9.+-]*' || true)
[[ -n "$font" ]] || fail "the package recommends no font"
echo "built in $SECONDS s"

echo "== install, run and remove in another fresh root"
fresh_root "$try_root"
# The databases whose triggers must see the package come and go, and the X server; and
# ca-certificates, which apt recommends: an installed Debian has it, a debootstrapped root not.
logged "$work/try.log" in_root "$try_root" sh -c \
  'apt-get update -q && apt-get install -y -q shared-mime-info desktop-file-utils xvfb ca-certificates'
installed_in "$try_root" >"$work/packages-before"
cp "$deb" "$try_root/tmp/"
logged "$work/install.log" in_root "$try_root" sh -c 'cd /tmp && apt install -y -q ./narlo_*.deb'
grep -E 'newly installed|^Need to get|^After this operation' "$work/install.log"

if [[ "$(in_root "$try_root" dpkg-query -W -f='${Status}' "$font" 2>/dev/null)" != "install ok installed" ]]; then
  fail "apt did not install the recommended font $font"
fi
# The root's fonts, as its fontconfig sees them, cover each language.
fonts_conf=$work/fonts.conf
cat >"$fonts_conf" <<EOF
<?xml version="1.0"?>
<fontconfig><dir>$try_root/usr/share/fonts</dir><cachedir>$work/font-cache</cachedir></fontconfig>
EOF
for lang in zh-cn zh-tw ja ko; do
  [[ -n "$(FONTCONFIG_FILE=$fonts_conf fc-list ":lang=$lang" file)" ]] || fail "no font for $lang"
done
echo "installed, with the recommended $font: fonts for zh-cn, zh-tw, ja and ko"

in_root "$try_root" narlo --help
# Every program and library of the package finds its libraries.
for f in $(in_root "$try_root" dpkg-query -L narlo | grep -E '^/usr/(bin|lib)/.'); do
  [[ -f "$try_root$f" ]] || continue
  if in_root "$try_root" ldd "$f" | grep 'not found'; then fail "a library of $f is missing"; fi
done
in_root "$try_root" sh -c 'ldconfig -p | grep -q "libmpv\.so\.[0-9]"' || fail "libmpv is missing"
grep -q 'application/x-narlo-playlist:\*\.narlo' "$try_root/usr/share/mime/globs2" ||
  fail "the playlist file type is not registered"
grep -q 'application/x-narlo-playlist=narlo.desktop' "$try_root/usr/share/applications/mimeinfo.cache" ||
  fail "narlo does not open playlists in the menu cache"
for type in audio/x-mpegurl audio/mpegurl application/vnd.apple.mpegurl audio/x-scpls application/xspf+xml; do
  grep -q "^$type=\(.*;\)\?narlo\.desktop;" "$try_root/usr/share/applications/mimeinfo.cache" ||
    fail "narlo does not open $type playlists in the menu cache"
done

# A playlist of titles in several scripts; narlo shows it in its playlist view.
{
  printf '\xef\xbb\xbf'
  n=0
  for title in '坂本九 - 上を向いて歩こう' '東京 Lo-Fi 라디오' 'Björk - Jóga' 'Кино - Звезда'; do
    printf '%s\r\nhttp://127.0.0.1:1/%d.mp3\r\n' "$title" $((++n))
  done
} >"$try_root/tmp/check.narlo"
# Xvfb picks a free display and says which; clients on this machine reach it too.
rm -f "$work/display"
chroot "$try_root" env -i PATH=/usr/bin:/bin Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 1 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
display=:$(head -n 1 "$work/display")
# The window comes up with the playlist and keeps running until the time limit ends it.
status_file=$work/narlo-status
rm -f "$status_file"
(
  status=0
  in_root "$try_root" DISPLAY="$display" timeout 20 narlo /tmp/check.narlo >"$work/narlo.log" 2>&1 || status=$?
  echo "$status" >"$status_file"
) &
pids+=($!)
window=
for _ in $(seq 1 150); do
  window=$(DISPLAY=$display xdotool search --onlyvisible --name '^narlo' 2>/dev/null | head -n 1 || true)
  [[ -n "$window" || -s "$status_file" ]] && break
  sleep 0.1
done
[[ -n "$window" ]] || { cat "$work/narlo.log" >&2; fail "narlo showed no window"; }
sleep 2
DISPLAY=$display import -window root "$work/narlo-window.png"
for _ in $(seq 1 300); do [[ -s "$status_file" ]] && break; sleep 0.1; done
status=$(cat "$status_file" 2>/dev/null || echo none)
[[ "$status" == 124 ]] || { cat "$work/narlo.log" >&2; fail "narlo ended early with status $status"; }
echo "ran: the window came up and stayed until the time limit ended it"

files=$(in_root "$try_root" dpkg-query -L narlo | grep -v '^/usr$\|^/usr/share$\|^/usr/bin$\|^/usr/lib$')
logged "$work/remove.log" in_root "$try_root" apt remove -y -q narlo
for f in $files; do
  if [[ -f "$try_root$f" ]]; then fail "$f left behind"; fi
done
if grep -q narlo "$try_root/usr/share/mime/globs2" "$try_root/usr/share/applications/mimeinfo.cache"; then
  fail "narlo left in the desktop caches"
fi
# What came with narlo (its libraries, the font) goes with apt's autoremove.
logged "$work/autoremove.log" in_root "$try_root" apt-get autoremove --purge -y -q
installed_in "$try_root" >"$work/packages-after"
left=$(comm -13 "$work/packages-before" "$work/packages-after")
[[ -z "$left" ]] || fail "packages left after the removal: $left"
echo "removed: no file, no cache entry and no package left"

passed=1
echo "package check passed in $SECONDS s: $deb ($(stat -c %s "$deb") bytes, installed $(dpkg-deb -f "$deb" Installed-Size) KiB)"
echo "narlo's window in the fresh root: $work/narlo-window.png"
