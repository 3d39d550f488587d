#!/usr/bin/env bash
# The desktop program stays quick: progress reports reach their rows while two conversions
# run (two 720p sources of 60 s, preset 10), and memory over a list of 1,000 rows added and
# cleared three times, and the window shown with a restored list of up to 100,000 rows.
# Results: bench/results/gui_quick.md.
# Usage: bench/gui_quick.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target vidod_bench_gui >/dev/null
work=${TMPDIR:-/tmp}/vexlo-bench-gui
mkdir -p "$work"
for n in 1 2; do
  f=$work/src60_$n.mp4
  [ -s "$f" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=60 \
    -f lavfi -i sine=frequency=$((330 * n)):duration=60 -ac 2 -c:v libx264 -preset veryfast -g 30 \
    -pix_fmt yuv420p -c:a aac -shortest "$f"
done
clip=$work/clip.mp4
[ -s "$clip" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$clip"
for _ in 1 2 3; do build/bin/vidod_bench_gui latency "$work/src60_1.mp4" "$work/src60_2.mp4"; done
build/bin/vidod_bench_gui rows "$clip" 1000
# A restored list of many rows: the window is shown with them (they go in as one insertion).
for n in 10000 30000 100000; do build/bin/vidod_bench_gui restore "$clip" "$n"; done
