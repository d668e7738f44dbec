#!/usr/bin/env bash
# Installs the Debian packages narlo needs. `--run`: only those that building and running narlo
# and its demo sites need (what scripts/run.sh uses); without it, those and everything the
# tests, the benchmarks and the package step use. Any further arguments are more packages to
# install (the fuzz targets' compiler, a benchmark's tool). Idempotent: when every package is
# already there it asks no package server at all.
set -euo pipefail
# Building and running:
# libtag1-dev: TagLib, which tags the songs the radio recorder keeps.
# libicu-dev: the code pages that Qt does not decode itself. libavcodec-dev, libavformat-dev,
# libavutil-dev: the demo sites' MP3, AAC and Ogg streams. Named here although libmpv-dev
# brings them today, so that the build does not rest on another package's dependencies.
# ttf-bitstream-vera: the font compiled into the program. fonts-dejavu-core: the dialogs' text
# (a fresh system has no font at all). fonts-wqy-microhei: Chinese, Japanese and Korean titles
# show as text, not empty boxes (the smallest Debian font that covers all three; the package
# recommends it too). libgl-dev: Qt's GUI module asks for OpenGL headers at configure time.
# ca-certificates: the real sites over https (scripts/run-real.sh).
run_packages=(g++ cmake make pkg-config qt6-base-dev libmpv-dev libtag1-dev libicu-dev libavcodec-dev
              libavformat-dev libavutil-dev ttf-bitstream-vera fonts-dejavu-core fonts-wqy-microhei libgl-dev
              ca-certificates)
# Testing, benchmarks and the package step:
# libgtest-dev, googletest: the tests. xvfb, xauth, xdotool, imagemagick: the real-window
# tests and their screenshots. dbus-daemon: a private session bus for the media-player
# service's tests. curl: the demo sites' checks. libxcb1-dev: the X clients of the start-up
# and idle benchmarks (bench/mapwait.cpp, bench/iconify.cpp). file and dpkg-dev: cpack's
# Debian package generator reads the program's libraries with both. desktop-file-utils,
# shared-mime-info: the checks of the menu entry and the playlist file type.
test_packages=(libgtest-dev googletest xvfb xauth xdotool curl imagemagick dbus-daemon libxcb1-dev dpkg-dev file
               desktop-file-utils shared-mime-info)

packages=("${run_packages[@]}")
if [[ "${1:-}" == --run ]]; then
  shift
else
  packages+=("${test_packages[@]}")
fi
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
