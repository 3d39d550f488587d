#!/usr/bin/env bash
# Installs the Debian packages into a fresh Debian 12 root made with debootstrap and uses them
# there: apt-get resolves their dependencies, vidod-convert converts a clip made with the
# ffmpeg tool in the root (two presets, checked with ffprobe), vexlo-transcode copies it, every
# library the programs need resolves, the desktop entry, software-centre entry and manual
# pages pass their checks, the desktop program starts (offscreen), and libvexlo.so links no
# FFmpeg library; with libvexlo-dev, tests/consumer builds on the installed library.
# Needs root (debootstrap, chroot) and the network (the Debian mirror this machine uses).
#
# Usage: scripts/test-package.sh [root folder] [package folder]
#   root folder     default /var/tmp/vexlo-package-root (made afresh; removed at the end
#                   unless KEEP_ROOT=1); the logs go to <root folder>.logs/, removed when
#                   everything passed
#   package folder  default build-package (scripts/package.sh makes the packages there)
# MIRROR overrides the mirror.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath -m "${1:-/var/tmp/vexlo-package-root}")
packages=${2:-build-package}
[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot)"; exit 2; }
shopt -s nullglob
debs=("$packages"/vidod-idaduvuvo_*.deb "$packages"/libvexlo1_*.deb)
dev=("$packages"/libvexlo-dev_*.deb)
[ ${#debs[@]} -eq 2 ] && [ ${#dev[@]} -eq 1 ] || { echo "no packages in $packages/: run scripts/package.sh first"; exit 2; }
scripts/setup.sh

MIRROR=$(scripts/debian-mirror.sh)

unmount_all() {
  findmnt -rn -o TARGET | { grep -F "$root/" || true; } | sort -r | while read -r m; do umount -l "$m" || true; done
}
remove_root() {
  unmount_all
  # Never follow a mount out of the root.
  [ -d "$root" ] && rm -rf --one-file-system "$root"
  return 0
}
cleanup() {
  local status=$?
  unmount_all
  if [ "${KEEP_ROOT:-0}" = 1 ]; then echo "root kept in $root"; else remove_root; fi
  if [ $status -eq 0 ]; then rm -rf "$logs"; else echo "logs in $logs/"; fi
}
logs=$root.logs
remove_root
rm -rf "$logs"
mkdir -p "$logs"
trap cleanup EXIT

echo "== debootstrap bookworm from $MIRROR into $root"
debootstrap --variant=minbase bookworm "$root" "$MIRROR" >"$logs/debootstrap.log" 2>&1 ||
  { tail -30 "$logs/debootstrap.log"; exit 1; }
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "deb $MIRROR bookworm main" >"$root/etc/apt/sources.list"
mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

echo "== apt-get install ${debs[*]##*/}"
in_root apt-get update -qq
in_root sh -c 'apt-get install -y -q --no-install-recommends /tmp/debs/*.deb' >"$logs/install.log" 2>&1 ||
  { tail -40 "$logs/install.log"; exit 1; }
grep -E "^Setting up (vidod-idaduvuvo|libvexlo1)" "$logs/install.log"
# Tools for the checks, installed after the packages so they cannot have supplied a library.
in_root apt-get install -y -q --no-install-recommends ffmpeg desktop-file-utils appstream man-db \
  >"$logs/tools.log" 2>&1 || { tail -40 "$logs/tools.log"; exit 1; }

echo "== checks in the root"
cat >"$root/tmp/checks.sh" <<'CHECKS'
set -eu
fail=0
ok() { echo "ok    $*"; }
bad() { echo "FAIL  $*"; fail=1; }
export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/home
mkdir -m 700 -p $HOME

for p in /usr/bin/vidod /usr/bin/vidod-convert /usr/bin/vexlo-transcode /usr/lib/*/libvexlo.so.1; do
  missing=$(ldd "$p" | grep "not found" || true)
  [ -z "$missing" ] && ok "$p: every library resolves" || bad "$p: $missing"
done
if ldd /usr/lib/*/libvexlo.so.1 | grep -E 'lib(av|sw|postproc)'; then bad "libvexlo.so.1 links FFmpeg"; else ok "libvexlo.so.1 links no FFmpeg library"; fi

ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=3 \
  -f lavfi -i sine=frequency=440:duration=3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -c:a aac -shortest /tmp/clip.mp4
convert() {  # preset output streams
  if vidod-convert --preset "$1" --out /tmp/out /tmp/clip.mp4 >/tmp/convert.log 2>&1; then
    streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$2" | sort | tr '\n' ' ')
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$2")
    if [ "$streams" = "$3" ] && awk -v d="$d" 'BEGIN { exit !(d > 2.9 && d < 3.2) }'; then
      ok "vidod-convert --preset $1: $2 ($streams, $d s)"
    else
      bad "vidod-convert --preset $1: $2 has $streams, $d s"
    fi
  else
    bad "vidod-convert --preset $1:"; cat /tmp/convert.log
  fi
}
convert iPhone /tmp/out/clip.mp4 "aac mpeg4 "
convert MP3CD /tmp/out/clip.mp3 "mp3 "
if vexlo-transcode -i /tmp/clip.mp4 -c copy /tmp/copy.mkv >/tmp/transcode.log 2>&1 &&
   [ "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 /tmp/copy.mkv | sort | tr '\n' ' ')" = "aac h264 " ]; then
  ok "vexlo-transcode -c copy"
else
  bad "vexlo-transcode -c copy"; tail -5 /tmp/transcode.log
fi

out=$(desktop-file-validate /usr/share/applications/com.vexlo.vidod.desktop 2>&1)
[ -z "$out" ] && ok "desktop-file-validate" || bad "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net /usr/share/metainfo/com.vexlo.vidod.metainfo.xml 2>&1) &&
  ok "appstreamcli validate: $out" || bad "appstreamcli validate: $out"
for page in vidod vidod-convert vexlo-transcode; do
  warnings=$(man --warnings -E UTF-8 -l /usr/share/man/man1/$page.1 2>&1 >/dev/null)
  if [ -z "$warnings" ] && man -E UTF-8 $page 2>/dev/null | grep -q "EXIT STATUS"; then ok "man $page"; else bad "man $page: $warnings"; fi
done
[ -f /usr/share/icons/hicolor/48x48/apps/com.vexlo.vidod.png ] && ok "icon" || bad "no 48x48 icon"
ls /usr/lib/*/qt6/plugins/iconengines/libqsvgicon.so >/dev/null 2>&1 && ok "Qt's SVG icon plug-in" || bad "no SVG icon plug-in"

# The desktop program starts (offscreen): it listens for a second start once its window is
# up, and a second start hands its file over and ends with 0.
QT_QPA_PLATFORM=offscreen vidod /tmp/clip.mp4 >/tmp/vidod.log 2>&1 &
pid=$!
socket=$XDG_RUNTIME_DIR/vexlo-vidod-$(id -u).sock
i=0
while [ ! -S "$socket" ] && kill -0 $pid 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
if [ -S "$socket" ]; then
  ok "vidod started"
  QT_QPA_PLATFORM=offscreen vidod /tmp/out/clip.mp3 && ok "a second vidod handed its file over" || bad "second vidod"
else
  bad "vidod did not start:"; cat /tmp/vidod.log
fi
kill $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
[ -f /usr/share/bash-completion/completions/vidod-convert ] && ok "bash completion" || bad "no bash completion"
exit $fail
CHECKS
in_root sh /tmp/checks.sh

echo "== libvexlo-dev: tests/consumer built against the installed package"
cp "${dev[@]}" "$root/tmp/debs/"
mkdir -p "$root/tmp/src/tests" "$root/tmp/src/examples"
cp -r tests/consumer "$root/tmp/src/tests/"
cp examples/convert_files.cpp "$root/tmp/src/examples/"
in_root sh -c 'apt-get install -y -q --no-install-recommends /tmp/debs/libvexlo-dev_*.deb cmake g++ make pkg-config' \
  >"$logs/dev.log" 2>&1 || { tail -40 "$logs/dev.log"; exit 1; }
cat >"$root/tmp/consumer.sh" <<'CONSUMER'
set -eu
streams() { ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$1" | sort | tr '\n' ' '; }
fail=0
cmake -S /tmp/src/tests/consumer -B /tmp/consumer -DCMAKE_BUILD_TYPE=Release >/tmp/consumer.log
cmake --build /tmp/consumer >>/tmp/consumer.log
g++ -std=c++20 -o /tmp/consumer/convert-pc /tmp/src/examples/convert_files.cpp $(pkg-config --cflags --libs vexlo)
for kind in shared static pc; do
  /tmp/consumer/convert-$kind -x .$kind.mkv /tmp/clip.mp4 >/dev/null
  got=$(streams /tmp/clip.mp4.converted.$kind.mkv)
  if [ "$got" = "aac mpeg4 " ]; then echo "ok    consumer ($kind): $got"; else echo "FAIL  consumer ($kind): $got"; fail=1; fi
done
exit $fail
CONSUMER
in_root sh /tmp/consumer.sh
echo "== the packages install and work in a fresh Debian 12"
