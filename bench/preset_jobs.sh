#!/usr/bin/env bash
# The converter's sixteen preset jobs, with the words the converter itself runs (taken from
# vidod-convert --dry-run --json), on a 720p 30 fps H.264+AAC source of 20 s: our engine tool
# against the ffmpeg tool with the same options, alternating runs, median wall time and peak
# memory.
# Usage: bench/preset_jobs.sh [runs]   (build first: cmake --build build)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/preset_jobs.sh
runs=${1:-5}
tool=build/examples/vexlo-transcode
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (apt-get install time)" >&2; exit 2; }
work=${TMPDIR:-/tmp}/vexlo-bench
mkdir -p "$work"
src=$work/a_720p30_20s.mp4
[ -s "$src" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=20 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=20 -ac 2 -c:v libx264 -preset veryfast -g 30 \
  -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$src"
[ -x build/bin/vidod-convert ] || { echo "build build/bin/vidod-convert first" >&2; exit 2; }
preset_jobs_from_converter build/bin/vidod-convert "$src"
measure() {  # prints "wall_seconds max_rss_kb"
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  cat "$work/time.txt"
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
spread() { sort -g | awk 'NR==1 {lo=$1} {hi=$1} END {printf "%s-%s", lo, hi}'; }
echo "runs: $runs   source: $(du -h "$src" | cut -f1) 720p30 20 s H.264+AAC   $(date -u +%F)   $(nproc) cores"
printf "%-17s %8s %8s %6s %12s   %9s %9s %6s   %s\n" job ours_s ffmpeg_s ratio pair_ratios ours_kB ffmpeg_kB ratio "spread ours / ffmpeg (s)"
for i in "${!JOB_NAME[@]}"; do
  out_ours=$work/ours${JOB_SUFFIX[$i]}
  out_theirs=$work/theirs${JOB_SUFFIX[$i]}
  ours=() theirs=()
  for _ in $(seq "$runs"); do
    # shellcheck disable=SC2086
    ours+=("$(measure "$tool" ${JOB_INPUT[$i]} -i "$src" ${JOB_MENDED[$i]} -y "$out_ours")")
    # shellcheck disable=SC2086
    theirs+=("$(measure ffmpeg -nostdin -y ${JOB_INPUT[$i]} -i "$src" ${JOB_MENDED[$i]} "$out_theirs")")
  done
  ow=$(printf '%s\n' "${ours[@]}" | awk '{print $1}' | median)
  om=$(printf '%s\n' "${ours[@]}" | awk '{print $2}' | median)
  tw=$(printf '%s\n' "${theirs[@]}" | awk '{print $1}' | median)
  tm=$(printf '%s\n' "${theirs[@]}" | awk '{print $2}' | median)
  os=$(printf '%s\n' "${ours[@]}" | awk '{print $1}' | spread)
  ts=$(printf '%s\n' "${theirs[@]}" | awk '{print $1}' | spread)
  # Runs alternate, so the ratio of each pair sees the same state of the machine.
  pr=$(for k in "${!ours[@]}"; do echo "${ours[$k]%% *} ${theirs[$k]%% *}"; done | awk '{print $1 / $2}' | median)
  prs=$(for k in "${!ours[@]}"; do echo "${ours[$k]%% *} ${theirs[$k]%% *}"; done | awk '{printf "%.2f\n", $1 / $2}' | spread)
  awk -v n="${JOB_NAME[$i]}" -v a="$ow" -v b="$tw" -v p="$pr" -v ps="$prs" -v c="$om" -v d="$tm" -v s="$os / $ts" \
    'BEGIN {printf "%-17s %8.2f %8.2f %6.2f %5.2f(%s)   %9d %9d %6.2f   %s\n", n, a, b, a/b, p, ps, c, d, c/d, s}'
done
