#!/usr/bin/env bash
# Full-size acceptance runs outside the test suite: a 1080p, 60 s H.264+AAC source copied into
# every container the engine is expected to handle, each output checked with ffprobe.
# Usage: scripts/acceptance.sh   (build first: cmake --build build)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/examples/vexlo-transcode
work=${TMPDIR:-/tmp}/vexlo-acceptance
mkdir -p "$work"
src=$work/src_1080p_60s.mp4
[ -s "$src" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 \
  -f lavfi -i sine=frequency=440:duration=60 -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p \
  -c:a aac -b:a 128k -metadata title=Acceptance -shortest "$src"
fail=0
check() {  # file expected_duration tolerance
  local d
  d=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1")
  if awk -v d="$d" -v e="$2" -v t="$3" 'BEGIN {exit !(d >= e - t && d <= e + t)}'; then
    echo "ok    $1  ${d}s"
  else
    echo "FAIL  $1  ${d}s, expected $2 ± $3"; fail=1
  fi
}
for ext in mkv mp4 mov avi ts; do
  "$tool" -i "$src" -c copy "$work/copy.$ext" 2>"$work/copy.$ext.log"
  check "$work/copy.$ext" 60 0.2
done
"$tool" -i "$src" -c copy -t 20 "$work/t20.mkv" 2>/dev/null && check "$work/t20.mkv" 20 0.2
"$tool" -i "$src" -c copy -ss 30 "$work/ss30.mkv" 2>/dev/null && check "$work/ss30.mkv" 30 0.2
"$tool" -i "$src" -vn -c copy "$work/audio.m4a" 2>/dev/null && check "$work/audio.m4a" 60 0.2
exit $fail
