#!/usr/bin/env bash
# The cost of the preview window: a 60 s 720p source converted with preset 10 by the desktop
# program's scheduler (offscreen), with the preview window open against without, alternating
# runs with farm-bench, medians and pair ratios. Results: bench/results/preview_cost.md.
# Usage: bench/preview_cost.sh [runs] [interval in ms; default: the program's]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
interval=${2:-}
cmake --build build --target vidod_bench_preview >/dev/null
work=${TMPDIR:-/tmp}/vexlo-bench-preview
mkdir -p "$work"
src=$work/a_720p30_60s.mp4
[ -s "$src" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=60 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -ac 2 -c:v libx264 -preset veryfast -g 30 \
  -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$src"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home"
farm-bench -n "$runs" --timeout 900 --vs "build/bin/vidod_bench_preview plain $src" -- \
  build/bin/vidod_bench_preview preview "$src" $interval
