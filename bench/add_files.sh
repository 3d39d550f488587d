#!/usr/bin/env bash
# Adding 100 files of 3 s each to the desktop program's task list (read off the main thread,
# rows in order), against ffprobe reading the same files one after another; alternating
# runs with farm-bench, medians and pair ratios. Results: bench/results/add_files.md.
# Usage: bench/add_files.sh [runs]   (needs farm-bench; builds vidod_bench_add)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cmake --build build --target vidod_bench_add >/dev/null
work=${TMPDIR:-/tmp}/vexlo-bench-add
mkdir -p "$work/files"
clip="$work/clip.mp4"
[ -s "$clip" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=3 \
  -f lavfi -i sine=frequency=440:duration=3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$clip"
for i in $(seq -w 1 100); do [ -f "$work/files/clip $i.mp4" ] || cp "$clip" "$work/files/clip $i.mp4"; done
cat > "$work/probe_all.sh" <<'PROBE'
#!/bin/sh
for f in "$@"; do ffprobe -v error -show_format -show_streams "$f" >/dev/null; done
PROBE
chmod +x "$work/probe_all.sh"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config"
files=("$work"/files/*.mp4)
echo "inside the program (from the command to the last row):"
for _ in 1 2 3; do build/bin/vidod_bench_add "${files[@]}"; done
echo
farm-bench -n "$runs" --timeout 600 --vs "$work/probe_all.sh ${files[*]// /\\ }" -- build/bin/vidod_bench_add "${files[@]}"
