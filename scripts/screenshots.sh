#!/usr/bin/env bash
# Screenshots of the desktop program under Xvfb, at 1280x800 and 800x600, into
# build/screenshots/: the idle list, two conversions running (with a preview window), the run
# paused, a failed row and its failure window, the watched folders' dialog, the add-files window, the file-information window (its
# sections and its raw text), a row's own settings (parts, crop, subtitles, name), the settings dialog, the about box and the
# preset editor (a preset of one's own with a target size, and a built-in one), and the window in each
# language; four generated files, one of them not a media file.
# Usage: [SCREEN_DISPLAY=n] scripts/screenshots.sh [build folder]
# (SCREEN_DISPLAY: the first X display number to try for Xvfb; any free one otherwise.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build="${1:-build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target vidod_screens vidod >/dev/null
shots="$build/screenshots"
media="$build/screenshots/media"
mkdir -p "$media"
gen() { [ -f "$media/$1" ] || ffmpeg -v error -y "${@:2}" "$media/$1"; }
gen "Summer trip.mp4" -f lavfi -i testsrc2=size=640x360:rate=25:duration=30 \
  -f lavfi -i sine=frequency=440:duration=30 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest
# Two languages, subtitles and chapters: the file-information window has something to show.
printf '1\n00:00:01,000 --> 00:00:04,000\nHappy birthday!\n' > "$media/subtitles.srt"
printf ';FFMETADATA1\ntitle=Birthday party\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=10000\ntitle=Candles\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=10000\nEND=30000\ntitle=Cake\n' \
  > "$media/chapters.txt"
gen "Birthday party.mkv" -f lavfi -i testsrc2=size=640x360:rate=25:duration=30 \
  -f lavfi -i sine=frequency=660:duration=30 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 \
  -i "$media/subtitles.srt" -i "$media/chapters.txt" -map 0 -map 1 -map 2 -map 3 -map_metadata 4 -map_chapters 4 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac:a:0 2 -c:s srt \
  -metadata:s:a:0 language=eng -metadata:s:a:1 language=deu -metadata:s:a:1 title="Grandma's commentary" \
  -metadata:s:s:0 language=eng -disposition:a:1 0
gen "Song demo.wav" -f lavfi -i sine=frequency=330:duration=3
printf 'shopping list\n' > "$media/notes.txt"

top="$(mktemp -d)"
trap 'rm -rf "$top"' EXIT
for size in 1280x800 800x600; do
  home="$top/$size"  # a fresh user for each size: no list or window state carried over
  mkdir -p "$home"
  # A window manager draws the title bars (the preview window's title is its picture's time).
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" \
    xvfb-run -a ${SCREEN_DISPLAY:+-n "$SCREEN_DISPLAY"} -s "-screen 0 ${size}x24 -dpi 96" \
    sh -c 'openbox >/dev/null 2>&1 & sleep 1; exec "$@"' shots \
    "$build/bin/vidod_screens" "$shots" "$size" \
    "$media/Summer trip.mp4" "$media/Birthday party.mkv" "$media/Song demo.wav" "$media/notes.txt"
done
ls -1 "$shots"/*.png
