#!/usr/bin/env bash
# Stream copy of a 1080p, 60 s H.264 + AAC file: our engine tool against the ffmpeg tool,
# alternating runs, median wall time and peak memory of each (GNU time).
# Usage: bench/stream_copy.sh [runs]   (build first: cmake --build build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
tool=build/examples/vexlo-transcode
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (apt-get install time)" >&2; exit 2; }
work=${TMPDIR:-/tmp}/vexlo-bench
mkdir -p "$work"
src=$work/src_1080p_60s.mp4
if [ ! -s "$src" ]; then
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 \
    -f lavfi -i sine=frequency=440:duration=60 -c:v libx264 -preset veryfast -g 30 \
    -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$src"
fi
measure() {  # prints "wall_seconds max_rss_kb"
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
  cat "$work/time.txt"
}
ours=() theirs=()
for i in $(seq "$runs"); do
  ours+=("$(measure "$tool" -i "$src" -c copy -y "$work/ours.mkv")")
  theirs+=("$(measure ffmpeg -nostdin -y -i "$src" -c copy "$work/theirs.mkv")")
done
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
ow=$(printf '%s\n' "${ours[@]}" | awk '{print $1}' | median)
om=$(printf '%s\n' "${ours[@]}" | awk '{print $2}' | median)
tw=$(printf '%s\n' "${theirs[@]}" | awk '{print $1}' | median)
tm=$(printf '%s\n' "${theirs[@]}" | awk '{print $2}' | median)
echo "runs: $runs   source: $(du -h "$src" | cut -f1) 1080p 60 s H.264+AAC"
echo "ours:   wall ${ow}s  peak ${om} kB   (all: ${ours[*]})"
echo "ffmpeg: wall ${tw}s  peak ${tm} kB   (all: ${theirs[*]})"
awk -v a="$ow" -v b="$tw" -v c="$om" -v d="$tm" 'BEGIN {printf "ratio: wall %.2f  memory %.2f\n", a/b, c/d}'
