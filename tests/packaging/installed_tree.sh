#!/usr/bin/env bash
# The whole project installed into a temporary prefix: every file where a desktop and a
# Debian system look for it, and the installed vidod-convert finding its files in
# <prefix>/share/vexlo/ (the language files, a private FFmpeg copy in LibAV/) and converting a
# generated clip, checked with ffprobe.
# Usage: installed_tree.sh build-dir cmake
set -euo pipefail
build=$1 cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
fail=0
want() { [ -e "$prefix/$1" ] || { echo "not installed: $1"; fail=1; }; }
for f in bin/vidod bin/vidod-convert bin/vexlo-transcode \
         share/vexlo/language/eng.ini share/vexlo/language/deu.ini share/vexlo/language/fra.ini \
         share/vexlo/language/rus.ini share/vexlo/watermark.png \
         share/applications/com.vexlo.vidod.desktop share/metainfo/com.vexlo.vidod.metainfo.xml \
         share/icons/hicolor/scalable/apps/com.vexlo.vidod.svg \
         share/bash-completion/completions/vidod-convert include/vexlo/ff_encoder.h \
         share/doc/vidod-idaduvuvo/README.md share/doc/vidod-idaduvuvo/batch.md \
         share/doc/vidod-idaduvuvo/examples/batch-parallel.sh; do
  want "$f"
done
# Pictures of the icon and manual pages are made when their tools are there.
if grep -q '^VX_RSVG_CONVERT:FILEPATH=/' "$build/CMakeCache.txt"; then
  for size in 16 22 24 32 48 64 128 256; do want "share/icons/hicolor/${size}x${size}/apps/com.vexlo.vidod.png"; done
fi
if grep -q '^VX_SCDOC:FILEPATH=/' "$build/CMakeCache.txt"; then
  for page in vidod vidod-convert vexlo-transcode; do want "share/man/man1/$page.1"; done
fi
[ -z "$(find "$prefix/bin" -name language)" ] || { echo "files beside the installed programs"; fail=1; }
[ $fail -eq 0 ] || exit 1

conv=$prefix/bin/vidod-convert
"$conv" --list-presets >"$work/presets.txt" 2>&1 || { echo "installed vidod-convert --list-presets:"; cat "$work/presets.txt"; exit 1; }
grep -q "MP3CD" "$work/presets.txt" || { cat "$work/presets.txt"; exit 1; }

ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 \
  -f lavfi -i sine=frequency=440:duration=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -c:a aac -shortest "$work/clip.mp4"

# A private FFmpeg copy in share/vexlo/LibAV/ is opened before the system's: a broken one
# makes the program fail, naming the file.
mkdir -p "$prefix/share/vexlo/LibAV"
for f in $(ldconfig -p | grep -oE 'libavcodec\.so\.[0-9]+' | sort -u); do
  echo "not a library" >"$prefix/share/vexlo/LibAV/$f"
done
if "$conv" --dry-run --preset 1 "$work/clip.mp4" >"$work/libav.log" 2>&1; then
  echo "a broken LibAV/ copy was not used:"; cat "$work/libav.log"; exit 1
fi
grep -q "$prefix/share/vexlo/LibAV/libavcodec" "$work/libav.log" ||
  { echo "the failure does not name the LibAV/ copy:"; cat "$work/libav.log"; exit 1; }
rm -r "$prefix/share/vexlo/LibAV"

"$conv" --preset iPhone --out "$work/out" "$work/clip.mp4" >"$work/convert.log" 2>&1 ||
  { echo "installed vidod-convert failed:"; cat "$work/convert.log"; exit 1; }
out=$work/out/clip.mp4
streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$out" | sort | tr '\n' ' ')
[ "$streams" = "aac mpeg4 " ] || { echo "streams of $out: $streams"; exit 1; }
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")
awk -v d="$duration" 'BEGIN { exit !(d > 1.9 && d < 2.2) }' || { echo "$out lasts $duration s"; exit 1; }
echo "installed tree complete; the installed vidod-convert converted $out"
