#!/usr/bin/env bash
# Runs the README's two commands as a newcomer would: on a minimal Debian 12 root made with
# debootstrap, in a clean clone of the project's committed main.
#
# The base root is made once (then reused) with only what a new developer machine starts with:
# Debian's minimal system and a compiler with the usual test tools (FRESH_BASE_PACKAGES below,
# a subset of what a new machine has, so a package that only happens to be on one is caught
# too). Each run copies the base, clones main into the copy and runs there, one after the
# other:
#     scripts/run.sh      set-up and the main job
#     scripts/test.sh     set-up, the test suite and the sanitizer build's suite
# and prints each one's status, its time and the tail of its log.
#
# Usage: sudo scripts/fresh-check.sh [--new-base] [--keep]
#   --new-base   make the base root again
#   --keep       keep the run's root afterwards (it is removed otherwise)
# Environment: FRESH_DIR (default /var/tmp/vexlo-fresh) holds base/, run/, apt-cache/ and the
# logs (logs/run.log, logs/test.log); MIRROR overrides the Debian mirror; FRESH_BRANCH the
# branch cloned (default main).
# Exit status: 0 both commands succeeded, 1 one failed, 2 the root could not be made.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
dir=$(realpath -m "${FRESH_DIR:-/var/tmp/vexlo-fresh}")
branch=${FRESH_BRANCH:-main}
base=$dir/base
run=$dir/run
cache=$dir/apt-cache
logs=$dir/logs
new_base=0 keep=0
for a in "$@"; do
  case $a in
    --new-base) new_base=1 ;;
    --keep) keep=1 ;;
    *) echo "usage: $0 [--new-base] [--keep]"; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot)"; exit 2; }
command -v debootstrap >/dev/null || { echo "debootstrap is missing: apt-get install debootstrap"; exit 2; }
git rev-parse --verify -q "$branch" >/dev/null || { echo "no branch $branch in $repo"; exit 2; }

FRESH_BASE_PACKAGES=g++,cmake,make,git,libgtest-dev,libgmock-dev,pkg-config,ca-certificates,sudo,file

MIRROR=$(scripts/debian-mirror.sh)

unmount_under() {
  findmnt -rn -o TARGET | { grep -F "$1/" || true; } | sort -r | while read -r m; do umount -l "$m" || true; done
}
remove_tree() {
  unmount_under "$1"
  # Never follow a mount out of the root.
  [ -d "$1" ] && rm -rf --one-file-system "$1"
  return 0
}
cleanup() {
  unmount_under "$run"
  unmount_under "$base"
  if [ "$keep" = 1 ]; then echo "root kept in $run"; else remove_tree "$run"; fi
}
trap cleanup EXIT
mkdir -p "$dir" "$cache" "$logs"

if [ "$new_base" = 1 ] || [ ! -e "$base/.vexlo-base-complete" ]; then
  remove_tree "$base"
  echo "== making the base root: debootstrap bookworm (minbase + $FRESH_BASE_PACKAGES) from $MIRROR"
  start=$(date +%s)
  debootstrap --variant=minbase --include="$FRESH_BASE_PACKAGES" bookworm "$base" "$MIRROR" \
    >"$logs/debootstrap.log" 2>&1 || { tail -30 "$logs/debootstrap.log"; exit 2; }
  echo "deb $MIRROR bookworm main" >"$base/etc/apt/sources.list"
  if [ "$MIRROR" = http://deb.debian.org/debian ]; then
    echo "deb $MIRROR bookworm-updates main" >>"$base/etc/apt/sources.list"
    echo "deb http://deb.debian.org/debian-security bookworm-security main" >>"$base/etc/apt/sources.list"
  fi
  rm -rf "$base"/var/cache/apt/archives/*.deb
  touch "$base/.vexlo-base-complete"
  echo "   made in $(( $(date +%s) - start )) s"
fi

echo "== copying the base root to $run"
remove_tree "$run"
cp -a "$base" "$run"
echo "== cloning $branch ($(git rev-parse --short "$branch")) into the root"
git clone -q --no-hardlinks --branch "$branch" "file://$repo" "$run/root/vexlo"

mount -t proc proc "$run/proc"
mount --rbind /dev "$run/dev"
mount --make-rslave "$run/dev"
mount -t sysfs sysfs "$run/sys"
mount -t tmpfs tmpfs "$run/tmp"
chmod 1777 "$run/tmp"
mount -t tmpfs tmpfs "$run/run"
mkdir -p "$run/var/cache/apt/archives"
mount --bind "$cache" "$run/var/cache/apt/archives"
cp /etc/resolv.conf "$run/etc/resolv.conf"
# debootstrap leaves /etc/hosts empty; an installed Debian machine names itself and localhost
# there (the installer writes these lines), and the tests reach private servers as localhost.
grep -qw localhost "$run/etc/hosts" 2>/dev/null || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >>"$run/etc/hosts"

in_root() {
  chroot "$run" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM=dumb "$@"
}

overall=0
for cmd in scripts/run.sh scripts/test.sh; do
  name=$(basename "$cmd" .sh)
  log=$logs/$name.log
  echo "== $cmd"
  start=$(date +%s)
  set +e
  in_root bash -c "cd /root/vexlo && $cmd" </dev/null >"$log" 2>&1
  status=$?
  set -e
  took=$(( $(date +%s) - start ))
  echo "-- $cmd: status $status, $((took / 60)) min $((took % 60)) s; the last lines of $log:"
  tail -n 15 "$log" | sed 's/^/   | /'
  [ "$status" -eq 0 ] || overall=1
done
[ "$overall" -eq 0 ] && echo "== both commands succeeded" || echo "== a command failed"
exit "$overall"
