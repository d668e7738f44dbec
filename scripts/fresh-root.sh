#!/usr/bin/env bash
# Fresh Debian 12 roots for the project's checks (scripts/check-package.sh, bench/first_run.sh),
# sourced by them, as root. Set `work` (the work folder) first; `archives` (a shared cache of
# downloaded packages) is optional. Every mount and process made through these helpers is
# undone by cleanup_roots, which the sourcing script calls on its way out.
#   pristine_root           makes $work/debian12 once with debootstrap and keeps it
#   fresh_root ROOT         a fresh copy of it, with /proc, /dev/pts and the host's name servers
#   in_root ROOT CMD...     runs a command inside a root with a clean environment
#   remove_root ROOT        removes a root once nothing is mounted in it
#   installed_in ROOT       the packages installed in it
#   copy_tree FROM ROOT     the project's tree at FROM, copied to ROOT's /root/narlo
mounts=()
pids=()

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cleanup_roots() {
  local i pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" || true; done
}

mounts_in() { findmnt -n -l -o TARGET | awk -v r="$1/" 'index($0, r) == 1'; }

# Removes a root once nothing is mounted in it any more (the package cache is a bind mount
# of a folder on the same file system, which rm's --one-file-system would not stop at).
remove_root() {
  local root=$1 m
  while read -r m; do umount "$m" || true; done < <(mounts_in "$root" | sort -r)
  if [[ -n "$(mounts_in "$root")" ]]; then
    echo "$root still has mounts, left in place" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}

pristine_root() {
  local base=$work/debian12
  mkdir -p "$work"
  [[ -x "$base/usr/bin/apt" ]] && return 0
  remove_root "$base.new" || fail "cannot start afresh in $base.new"
  debootstrap --variant=minbase bookworm "$base.new" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 30 "$work/debootstrap.log" >&2; fail "debootstrap did not make a root"; }
  rm -rf --one-file-system "$base"
  mv "$base.new" "$base"
}

# A fresh copy of the pristine root, with /proc, a terminal device pool of its own (for
# dpkg's log of what it does), the host's name servers and, when `archives` is set, the
# shared cache of downloaded packages.
fresh_root() {
  local root=$1
  remove_root "$root" || fail "cannot start afresh in $root"
  cp -a "$work/debian12" "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount -t proc proc "$root/proc"
  mounts+=("$root/proc")
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
  mounts+=("$root/dev/pts")
  if [[ -n "${archives:-}" ]]; then
    mkdir -p "$archives/partial"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    mounts+=("$root/var/cache/apt/archives")
  fi
}

in_root() {
  local root=$1
  shift
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

# The packages installed in a root, one a line, sorted.
installed_in() { in_root "$1" dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }

# Copies the project's tree (without build folders and git's) into a root's /root/narlo.
copy_tree() {
  local from=$1 root=$2
  mkdir -p "$root/root/narlo"
  tar -C "$from" --exclude='./build*' --exclude=./.git --exclude=./.cache -cf - . | tar -C "$root/root/narlo" -xf -
}
