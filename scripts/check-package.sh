#!/usr/bin/env bash
# Builds the Debian package and tries it on a fresh Debian 12 root, as root: installs it
# with apt, runs the program there (--help, every library found, a playlist opened
# offscreen), then removes it and checks that none of its files and no trace in the
# file-type and menu caches is left. Needs debootstrap; downloads Debian packages only.
#   bash scripts/check-package.sh [root folder, default /tmp/narlo-package-root]
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-/tmp/narlo-package-root}

cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DNARLO_BUILD_TESTS=OFF >/dev/null
cmake --build build-package -j"${JOBS:-$(nproc)}"
(cd build-package && rm -f narlo_*.deb && cpack -G DEB)
deb=$(ls build-package/narlo_*.deb)
dpkg-deb -I "$deb"
# libmpv is opened at run time, out of dpkg-shlibdeps' sight: the package must name it itself.
if ! dpkg-deb -f "$deb" Depends | grep -q 'libmpv'; then echo "FAIL: the package does not depend on libmpv"; exit 1; fi

if [[ ! -x "$root/usr/bin/apt" ]]; then
  command -v debootstrap >/dev/null || apt-get install -y -q debootstrap
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi
in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive "$@"; }
mount -t proc proc "$root/proc"
trap 'umount "$root/proc"' EXIT

# The databases whose triggers must see the package come and go.
in_root apt-get install -y -q shared-mime-info desktop-file-utils >/dev/null
cp "$deb" "$root/tmp/"
in_root sh -c 'cd /tmp && apt install -y -q ./narlo_*.deb'

in_root narlo --help
if in_root ldd /usr/bin/narlo | grep 'not found'; then echo "FAIL: a library is missing"; exit 1; fi
if ! in_root sh -c 'ldconfig -p | grep -q "libmpv\.so\.[0-9]"'; then echo "FAIL: libmpv is missing"; exit 1; fi
grep -q 'application/x-narlo-playlist:\*\.narlo' "$root/usr/share/mime/globs2"
grep -q 'application/x-narlo-playlist=narlo.desktop' "$root/usr/share/applications/mimeinfo.cache"
printf 'first\r\nhttp://127.0.0.1:1/1.mp3\r\n' >"$root/tmp/check.narlo"
# The window comes up with the playlist and keeps running until the time limit ends it.
status=0
in_root QT_QPA_PLATFORM=offscreen timeout 5 narlo /tmp/check.narlo || status=$?
if ((status != 124)); then echo "FAIL: narlo ended early with status $status"; exit 1; fi

files=$(in_root dpkg-query -L narlo | grep -v '^/usr$\|^/usr/share$\|^/usr/bin$')
in_root apt remove -y -q narlo
for f in $files; do
  if [[ -f "$root$f" ]]; then echo "FAIL: $f left behind"; exit 1; fi
done
if grep -q narlo "$root/usr/share/mime/globs2" "$root/usr/share/applications/mimeinfo.cache"; then
  echo "FAIL: narlo left in the desktop caches"
  exit 1
fi
echo "package check passed: $deb"
