#!/usr/bin/env bash
# Peak memory of vidod-convert --jobs 1 against the ffmpeg tool running the same job (the words
# the converter itself runs, from its --dry-run --json), preset by preset, on a 720p 30 fps
# H.264+AAC source of 20 s. Runs alternate (ours, then the tool's); maximum resident size from
# GNU time (%M), medians of each side and the median of the pair-by-pair ratios, with wall time.
# Usage: bench/converter_memory.sh [runs] [presets...]   (default 5 runs; presets 1 10 11 15 16
# 17 30; build first: cmake --build build --target vidod-convert; BUILD_DIR names another build
# folder; VX_ENV="MALLOC_ARENA_MAX=1 ..." runs our side with those variables set)
#        bench/converter_memory.sh long [preset] [interval]
# converts a generated 10 min 480p H.264+AAC source (default preset 11) and prints the resident
# size every interval seconds (default 5): memory should stay flat over a long job.
#        bench/converter_memory.sh arenas [runs] [preset] [values...]
# times vidod-convert --jobs 2 on a batch of four files with MALLOC_ARENA_MAX set to each value
# ("" leaves it unset: the program's own choice), alternating, wall and CPU seconds and peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = long ]; then
  preset=${2:-11}
  interval=${3:-5}
  conv=$(realpath "${BUILD_DIR:-build}/bin/vidod-convert")
  work=${TMPDIR:-/tmp}/vexlo-bench-long
  mkdir -p "$work"
  src=$work/long_480p_10min.mp4
  [ -s "$src" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=854x480:rate=25:duration=600 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=600 -ac 2 -c:v libx264 -preset ultrafast -g 50 \
    -pix_fmt yuv420p -c:a aac -b:a 96k -shortest "$src"
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
  mkdir -p "$HOME"
  rm -rf "$work/out"
  "$conv" --jobs 1 --preset "$preset" --out "$work/out" "$src" >/dev/null 2>&1 &
  pid=$!
  echo "preset $preset, 10 min 480p source, resident size every $interval s   $(date -u +%F)"
  start=$(date +%s)
  samples=()
  while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$rss" ] && { samples+=("$rss"); echo "$(( $(date +%s) - start )) s  $rss kB"; }
    sleep "$interval"
  done
  wait "$pid" || echo "the conversion failed" >&2
  printf '%s\n' "${samples[@]}" | awk 'NR > 2 {if (min == "" || $1 < min) min = $1; if ($1 > max) max = $1}
    END {printf "after the first two samples: %s-%s kB (%d kB apart)\n", min, max, max - min}'
  rm -rf "$work/out"
  exit 0
fi
if [ "${1:-}" = arenas ]; then
  shift
  runs=${1:-5}
  preset=${2:-10}
  shift 2 || shift $#
  values=("$@")
  [ ${#values[@]} -gt 0 ] || values=("" 16)
  conv=$(realpath "${BUILD_DIR:-build}/bin/vidod-convert")
  work=${TMPDIR:-/tmp}/vexlo-bench-arenas
  mkdir -p "$work/src"
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
  mkdir -p "$HOME"
  gen() {  # file ffmpeg-arguments...
    local f=$work/src/$1; shift
    [ -s "$f" ] || ffmpeg -nostdin -loglevel error -y "$@" "$f"
  }
  gen a_720p30.mp4 -f lavfi -i testsrc2=size=1280x720:rate=30:duration=10 -f lavfi -i sine=frequency=440:duration=10 \
    -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 -shortest
  gen c_576i.mpg -f lavfi -i testsrc2=size=720x576:rate=25:duration=10 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
    -c:v mpeg2video -b:v 6M -c:a mp2 -b:a 192k -ac 2 -shortest
  gen e_480p.mp4 -f lavfi -i testsrc2=size=854x480:rate=30:duration=10 -f lavfi -i sine=frequency=660:duration=10 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -shortest
  gen f_360p.avi -f lavfi -i testsrc2=size=640x360:rate=25:duration=10 -f lavfi -i sine=frequency=550:duration=10 \
    -c:v mpeg4 -q:v 4 -c:a libmp3lame -ac 2 -shortest
  echo "runs: $runs   preset: $preset   --jobs 2, four files   $(date -u +%F)   $(nproc) cores"
  printf "%-18s %8s %8s %9s   %s\n" MALLOC_ARENA_MAX wall_s cpu_s peak_kB "wall spread"
  declare -A res
  for _ in $(seq "$runs"); do
    for v in "${values[@]}"; do
      rm -rf "$work/out"
      if [ -n "$v" ]; then set -- env MALLOC_ARENA_MAX="$v"; else set -- env; fi
      /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" "$conv" --jobs 2 --preset "$preset" --out "$work/out" \
        "$work"/src/* >/dev/null 2>&1 || echo "failed: MALLOC_ARENA_MAX=$v" >&2
      res[k$v]+="$(awk '{printf "%s %.2f %s", $1, $2 + $3, $4}' "$work/time.txt")"$'\n'
    done
  done
  median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
  for v in "${values[@]}"; do
    rows=$(printf '%s' "${res[k$v]}" | sed '/^$/d')
    printf "%-18s %8s %8s %9s   %s\n" "${v:-unset}" "$(awk '{print $1}' <<<"$rows" | median)" \
      "$(awk '{print $2}' <<<"$rows" | median)" "$(awk '{print $3}' <<<"$rows" | median)" \
      "$(awk '{print $1}' <<<"$rows" | sort -g | awk 'NR==1 {lo=$1} {hi=$1} END {printf "%s-%s", lo, hi}')"
  done
  rm -rf "$work/out"
  exit 0
fi
runs=${1:-5}
shift || true
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(1 10 11 15 16 17 30)
conv=$(realpath "${BUILD_DIR:-build}/bin/vidod-convert")
[ -x "$conv" ] || { echo "build $conv first" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (apt-get install time)" >&2; exit 2; }
work=${TMPDIR:-/tmp}/vexlo-bench-memory
mkdir -p "$work"
src=$work/a_720p30_20s.mp4
[ -s "$src" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=20 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=20 -ac 2 -c:v libx264 -preset veryfast -g 30 \
  -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$src"
# The converter reads and writes its settings below HOME: a folder of the bench's own.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME"

# The job of a preset as the converter would run it: input words, output words, output suffix.
job_words() {  # preset
  "$conv" --dry-run --json --preset "$1" --out "$work/dry" "$src" | python3 -c '
import json, shlex, sys, os
for line in sys.stdin:
    e = json.loads(line)
    if e.get("event") != "dry-run":
        continue
    if "output_options" not in e:
        sys.exit("the converter cannot run this job: " + e.get("reason", line))
    if e.get("passes_before"):
        sys.exit("a job with passes before its output is not compared here")
    stem = os.path.splitext(os.path.basename(e["source"]))[0]
    words = lambda t: " ".join(shlex.split(t))
    print(words(e["input_options"]))
    print(words(e["output_options"]))
    print(os.path.basename(e["output"])[len(stem):])
'
}
measure() {  # command... -> "wall_seconds max_rss_kb"
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  tail -n 1 "$work/time.txt"
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
spread() { sort -g | awk 'NR==1 {lo=$1} {hi=$1} END {printf "%s-%s", lo, hi}'; }
ratio_col() {  # column of "ours theirs" pairs -> median(spread)
  local r
  r=$(awk -v c="$1" '{printf "%.3f\n", $(c) / $(c + 2)}')
  printf '%s(%s)' "$(printf '%s\n' "$r" | median)" "$(printf '%s\n' "$r" | spread)"
}

read -r -a our_env <<<"${VX_ENV:-}"
echo "runs: $runs   source: $(du -h "$src" | cut -f1) 720p30 20 s H.264+AAC   $(date -u +%F)   $(nproc) cores${VX_ENV:+   ours with $VX_ENV}"
printf "%-7s %9s %9s %-20s %7s %7s %-18s\n" preset ours_kB tool_kB "kB pair ratio" ours_s tool_s "s pair ratio"
for p in "${presets[@]}"; do
  mapfile -t w < <(job_words "$p")
  [ ${#w[@]} -eq 3 ] || { echo "preset $p: no job" >&2; continue; }
  pairs=()
  for _ in $(seq "$runs"); do
    rm -rf "$work/ours" "$work/theirs.tmp"
    mkdir -p "$work/ours"
    read -r ow om < <(measure env "${our_env[@]}" "$conv" --jobs 1 --overwrite --preset "$p" --out "$work/ours" "$src")
    # shellcheck disable=SC2086
    read -r tw tm < <(measure ffmpeg -nostdin -y -loglevel error ${w[0]} -i "$src" ${w[1]} "$work/theirs${w[2]}")
    pairs+=("$om $ow $tm $tw")
  done
  all=$(printf '%s\n' "${pairs[@]}")
  printf "%-7s %9s %9s %-20s %7s %7s %-18s\n" "$p" \
    "$(awk '{print $1}' <<<"$all" | median)" "$(awk '{print $3}' <<<"$all" | median)" \
    "$(awk '{print $1, $2, $3}' <<<"$all" | ratio_col 1)" \
    "$(awk '{print $2}' <<<"$all" | median)" "$(awk '{print $4}' <<<"$all" | median)" \
    "$(awk '{print $2, $1, $4}' <<<"$all" | ratio_col 1)"
done
rm -rf "$work/ours" "$work/dry" "$work"/theirs.*
