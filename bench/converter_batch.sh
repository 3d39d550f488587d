#!/usr/bin/env bash
# A batch of six mixed files converted by vidod-convert with --jobs 2, against the same six
# jobs (the option texts vidod-convert --dry-run prints) run by the ffmpeg tool two at a time.
# The tool's jobs run with its own thread counts (the "-threads" the converter chooses for
# jobs that share the cores is left out of them). Runs alternate (ours, then ffmpeg's);
# medians, spread and the median of the per-pair ratios, of wall time and of CPU time.
# Usage: bench/converter_batch.sh [runs] [preset]   (default 5 runs, preset 10; build first:
# cmake --build build --target vidod-convert; BUILD_DIR names another build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
preset=${2:-10}
conv=${BUILD_DIR:-build}/bin/vidod-convert
[ -x "$conv" ] || { echo "build $conv first" >&2; exit 2; }
work=${TMPDIR:-/tmp}/vexlo-bench-batch
mkdir -p "$work/src"
gen() {  # file ffmpeg-arguments...
  local f=$work/src/$1; shift
  [ -s "$f" ] || ffmpeg -nostdin -loglevel error -y "$@" "$f"
}
gen a_720p30.mp4 -f lavfi -i testsrc2=size=1280x720:rate=30:duration=10 -f lavfi -i sine=frequency=440:duration=10 \
  -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 -shortest
gen b_1080p25_ac3.mkv -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=6 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 \
  -filter_complex "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]" -map 0:v -map "[a]" \
  -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a ac3 -shortest
gen c_576i.mpg -f lavfi -i testsrc2=size=720x576:rate=25:duration=10 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
  -vf setfield=tff -flags +ilme+ildct -top 1 -c:v mpeg2video -b:v 6M -c:a mp2 -b:a 192k -ac 2 -shortest
gen d_stereo.wav -f lavfi -i sine=frequency=440:sample_rate=44100:duration=30 -ac 2
gen e_480p.mp4 -f lavfi -i testsrc2=size=854x480:rate=30:duration=10 -f lavfi -i sine=frequency=660:duration=10 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -shortest
gen f_360p.avi -f lavfi -i testsrc2=size=640x360:rate=25:duration=10 -f lavfi -i sine=frequency=550:duration=10 \
  -c:v mpeg4 -q:v 4 -c:a libmp3lame -ac 2 -shortest
files=("$work"/src/*)

# The same jobs for the ffmpeg tool, one command line each.
rm -rf "$work/theirs" "$work/ours"
"$conv" --dry-run --preset "$preset" --out "$work/theirs" "${files[@]}" | awk '
  /^  input options:/  { sub(/^  input options: ?/, ""); input = $0; next }
  /^  output options:/ { sub(/^  output options: ?/, ""); output = $0; next }
  /^  output:/         { sub(/^  output: /, ""); print "ffmpeg -nostdin -y -loglevel error " input " -i \047" src "\047 " output " \047" $0 "\047"; next }
  { src = $0 }' | sed -E 's/ -threads [0-9]+//g' >"$work/jobs.txt"
[ "$(wc -l <"$work/jobs.txt")" = 6 ] || { echo "expected six jobs:" >&2; cat "$work/jobs.txt" >&2; exit 1; }

measure() {  # function -> "wall cpu" seconds (CPU of all it ran and waited for)
  local t TIMEFORMAT="%R %U %S"
  t=$( { time "$@" >/dev/null 2>&1 || echo "failed: $*" >&2; } 2>&1 )
  echo "$t" | awk '{printf "%.2f %.2f\n", $1, $2 + $3}'
}
ours() { rm -rf "$work/ours"; "$conv" --preset "$preset" --jobs 2 --out "$work/ours" "${files[@]}"; }
theirs() { rm -rf "$work/theirs"; mkdir -p "$work/theirs"; tr '\n' '\0' <"$work/jobs.txt" | xargs -0 -P 2 -n 1 sh -c; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
spread() { sort -g | awk 'NR==1 {lo=$1} {hi=$1} END {printf "%s-%s", lo, hi}'; }

echo "runs: $runs   preset: $preset   files: ${files[*]##*/}   $(date -u +%F)   $(nproc) cores"
o=() t=() oc=() tc=()
for k in $(seq "$runs"); do
  read -r w c < <(measure ours); o+=("$w"); oc+=("$c")
  read -r w c < <(measure theirs); t+=("$w"); tc+=("$c")
  echo "run $k: ours ${o[-1]} s (CPU ${oc[-1]} s), ffmpeg ${t[-1]} s (CPU ${tc[-1]} s)"
done
summary() {  # label, our values..., --, their values...
  local label=$1; shift
  local a=() b=() side=a
  for v in "$@"; do
    if [ "$v" = -- ]; then side=b; continue; fi
    if [ $side = a ]; then a+=("$v"); else b+=("$v"); fi
  done
  local am bm pr prs
  am=$(printf '%s\n' "${a[@]}" | median)
  bm=$(printf '%s\n' "${b[@]}" | median)
  pr=$(for k in "${!a[@]}"; do echo "${a[$k]} ${b[$k]}"; done | awk '{print $1 / $2}' | median)
  prs=$(for k in "${!a[@]}"; do echo "${a[$k]} ${b[$k]}"; done | awk '{printf "%.3f\n", $1 / $2}' | spread)
  awk -v l="$label" -v a="$am" -v b="$bm" -v p="$pr" -v ps="$prs" -v as="$(printf '%s\n' "${a[@]}" | spread)" \
    -v bs="$(printf '%s\n' "${b[@]}" | spread)" 'BEGIN {
    printf "%s: ours median %.2f s (spread %s), ffmpeg median %.2f s (spread %s); median of pair ratios %.3f (spread %s)\n", l, a, as, b, bs, p, ps }'
}
summary wall "${o[@]}" -- "${t[@]}"
summary CPU "${oc[@]}" -- "${tc[@]}"
# The physical limit of a batch: its CPU time spread over every core.
lim=$(for k in "${!o[@]}"; do echo "${o[$k]} ${oc[$k]}"; done | awk -v n="$(nproc)" '{printf "%.3f\n", $1 / ($2 / n)}')
echo "ours wall / (ours CPU / $(nproc) cores): median $(printf '%s\n' "$lim" | median) (spread $(printf '%s\n' "$lim" | spread))"
