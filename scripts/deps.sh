#!/usr/bin/env bash
# Installs the Debian packages narlo needs to build, run and test, and any further ones named
# as arguments (the fuzz targets' compiler, a benchmark's tool). Idempotent: when every
# package is already there it asks no package server at all.
set -euo pipefail
# libxcb1-dev: the X clients of the start-up and idle benchmarks (bench/mapwait.cpp,
# bench/iconify.cpp); the program itself draws through Qt alone.
# file and dpkg-dev: cpack's Debian package generator reads the program's libraries with both.
# libtag1-dev: TagLib, which tags the songs the radio recorder keeps.
# libicu-dev: the code pages that Qt does not decode itself. libavcodec-dev, libavformat-dev,
# libavutil-dev: the demo sites' MP3, AAC and Ogg streams. Named here although libmpv-dev
# brings them today, so that the build does not rest on another package's dependencies.
# fonts-wqy-microhei: Chinese, Japanese and Korean titles show as text, not empty boxes (the
# smallest Debian font that covers all three; the package recommends it too).
packages=(g++ cmake make pkg-config qt6-base-dev libmpv-dev libtag1-dev libicu-dev libavcodec-dev libavformat-dev
          libavutil-dev libxcb1-dev ttf-bitstream-vera
          libgtest-dev googletest xvfb xauth xdotool curl imagemagick
          fonts-dejavu-core fonts-wqy-microhei libgl-dev ca-certificates dbus-daemon
          dpkg-dev file desktop-file-utils shared-mime-info "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
