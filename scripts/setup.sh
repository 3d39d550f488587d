#!/usr/bin/env bash
# Installs every Debian 12 package the project needs. Safe to run again: it installs only
# what is missing. With --bench, also the peers the benchmarks compare with (HandBrakeCLI).
set -euo pipefail
packages=(
  build-essential g++ cmake pkg-config
  libavcodec-dev libavformat-dev libavfilter-dev libavutil-dev libswscale-dev
  libswresample-dev libavdevice-dev libpostproc-dev
  ffmpeg tzdata time
  libpng-dev libgtest-dev libgmock-dev
  qt6-base-dev libcurl4-openssl-dev
  qt6-svg-dev clang xvfb xauth fonts-dejavu-core dbus
  scdoc librsvg2-bin desktop-file-utils appstream man-db bash-completion
  dpkg-dev file debootstrap binutils
  libfuzzer-14-dev
  parallel openssh-server openssh-client rsync python3 openssl git ca-certificates
  openbox xdotool abigail-tools
)
[ "${1:-}" = "--bench" ] && packages+=(handbrake-cli)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
