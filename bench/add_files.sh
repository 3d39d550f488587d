#!/usr/bin/env bash
# Adding files of 3 s each (100 by default) to the desktop program's task list (read off the
# main thread, rows in order), against ffprobe reading the same files one after another;
# alternating runs with farm-bench, medians and pair ratios. The program's own lines give the
# time from the command to the last row and the memory a row takes. Results:
# bench/results/add_files.md.
# Usage: bench/add_files.sh [runs] [files]   (needs farm-bench; builds vidod_bench_add; the
# files are hard links of one clip, so many cost no space; with files over 100 ffprobe's side
# is left out: it takes 0.09 s a file)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
count=${2:-100}
flock /tmp/vexlo-build.lock cmake --build build --target vidod_bench_add >/dev/null
work=${TMPDIR:-/tmp}/vexlo-bench-add
mkdir -p "$work/files$count"
clip="$work/clip.mp4"
[ -s "$clip" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=3 \
  -f lavfi -i sine=frequency=440:duration=3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$clip"
for i in $(seq -w 1 "$count"); do
  [ -f "$work/files$count/clip $i.mp4" ] || ln "$clip" "$work/files$count/clip $i.mp4" 2>/dev/null ||
    cp "$clip" "$work/files$count/clip $i.mp4"
done
cat > "$work/probe_all.sh" <<'PROBE'
#!/bin/sh
for f in "$@"; do ffprobe -v error -show_format -show_streams "$f" >/dev/null; done
PROBE
chmod +x "$work/probe_all.sh"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config"
files=("$work/files$count"/*.mp4)
echo "inside the program (from the command to the last row):"
for _ in 1 2 3; do build/bin/vidod_bench_add "${files[@]}"; done
echo
[ "$count" -le 100 ] || exit 0
farm-bench -n "$runs" --timeout 600 --vs "$work/probe_all.sh ${files[*]// /\\ }" -- build/bin/vidod_bench_add "${files[@]}"
