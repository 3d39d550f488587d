#!/usr/bin/env bash
# The library as another project gets it: installed (components library and development)
# into a temporary prefix, found with find_package(Vexlo) by tests/consumer/ and with
# pkg-config, built, and run on a generated clip; the outputs are checked with ffprobe.
# The shared library carries its SONAME and links no FFmpeg library.
# Usage: consumer.sh build-dir source-dir cmake c++-compiler
set -euo pipefail
build=$1 source=$2 cmake=$3 cxx=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
mkdir -p "$HOME"
prefix=$work/prefix
for component in library development; do
  "$cmake" --install "$build" --prefix "$prefix" --component $component >/dev/null
done

lib=$(find "$prefix" -name 'libvexlo.so.*.*' -type f)
[ -n "$lib" ] || { echo "no versioned libvexlo.so.* installed"; exit 1; }
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')
[[ $soname =~ ^libvexlo\.so\.[0-9]+$ ]] || { echo "SONAME of $lib: \"$soname\""; exit 1; }
[ -e "$(dirname "$lib")/$soname" ] || { echo "no $soname link beside $lib"; exit 1; }
if objdump -p "$lib" | awk '$1 == "NEEDED" { print $2 }' | grep -E '^lib(av|sw|postproc)'; then
  echo "$lib links FFmpeg libraries at build time"; exit 1
fi

# find_package(Vexlo): shared and static.
"$cmake" -S "$source/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$work/consumer" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
grep -q "$soname => $prefix/" <<<"$(ldd "$work/consumer/convert-shared")" ||
  { echo "convert-shared does not use the installed $soname:"; ldd "$work/consumer/convert-shared"; exit 1; }
if grep -q libvexlo <<<"$(ldd "$work/consumer/convert-static")"; then echo "convert-static uses libvexlo.so"; exit 1; fi

# pkg-config: the same program with the flags vexlo.pc gives.
pc_flags=$(PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name vexlo.pc)") pkg-config --cflags --libs vexlo)
"$cxx" -std=c++20 -o "$work/convert-pc" "$source/examples/convert_files.cpp" $pc_flags

ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 \
  -f lavfi -i sine=frequency=440:duration=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -c:a aac -shortest "$work/clip.mp4"
check() {  # program extension
  "$1" -x "$2" "$work/clip.mp4" >"$work/run.log" 2>&1 || { echo "$1 failed:"; cat "$work/run.log"; exit 1; }
  local out=$work/clip.mp4.converted$2 streams duration
  streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$out" | sort | tr '\n' ' ')
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")
  [ "$streams" = "aac mpeg4 " ] || { echo "$1: streams of $out: $streams"; exit 1; }
  awk -v d="$duration" 'BEGIN { exit !(d > 1.9 && d < 2.2) }' || { echo "$1: $out lasts $duration s"; exit 1; }
}
check "$work/consumer/convert-shared" .mkv
check "$work/consumer/convert-static" .mp4
LD_LIBRARY_PATH=$(dirname "$lib") check "$work/convert-pc" .mov
echo "consumer builds and runs: $soname, find_package (shared, static) and pkg-config"
