#!/usr/bin/env bash
# The video presets of today's formats (17-22) as people run them (vidod-convert --jobs 1),
# side by side in one run with the ffmpeg tool given the same words (taken from
# vidod-convert --dry-run --json) and with HandBrakeCLI at the same encoder, constant quality
# and speed preset (sound copied, no filters, no cropping); then the MKV remux of a 1080p
# 60 s file against `cat` copying it. Alternating runs; medians of pair ratios with their
# spreads; peak memory from GNU time.
# Usage: bench/modern_presets.sh [runs]   (build first; HandBrakeCLI: scripts/setup.sh --bench)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
conv=build/bin/vidod-convert
[ -x "$conv" ] || { echo "build $conv first" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (apt-get install time)" >&2; exit 2; }
have_hb=1
command -v HandBrakeCLI >/dev/null || { have_hb=0; echo "HandBrakeCLI not installed (scripts/setup.sh --bench): its column stays empty" >&2; }
work=${TMPDIR:-/tmp}/vexlo-bench-modern
mkdir -p "$work/ours" "$work/theirs" "$work/hb" "$work/home"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
src=$work/a_720p30_10s.mp4
[ -s "$src" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=10 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -ac 2 -c:v libx264 -preset veryfast -g 30 \
  -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$src"
big=$work/b_1080p30_60s.mkv
[ -s "$big" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -ac 2 -c:v libx264 -preset ultrafast -crf 18 \
  -c:a aac -b:a 128k "$big"

measure() {  # prints "wall_seconds max_rss_kb"
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  cat "$work/time.txt"
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
spread() { sort -g | awk 'NR==1 {lo=$1} {hi=$1} END {printf "%.2f-%.2f", lo, hi}'; }
pair() {  # "a b" lines -> median ratio a/b (spread)
  local r
  r=$(awk 'NF == 2 && $2 > 0 {print $1 / $2}')
  [ -n "$r" ] || { echo "-"; return; }
  printf "%.2f(%s)" "$(echo "$r" | median)" "$(echo "$r" | spread)"
}

# The converter's words for a preset on the source: input options, output options, ending.
words() {  # preset
  "$conv" --dry-run --json --jobs 1 --preset "$1" --out "$work/theirs" "$src" | python3 -c '
import json, shlex, sys
for line in sys.stdin:
    e = json.loads(line)
    if e.get("event") == "dry-run" and "output_options" in e:
        print(" ".join(shlex.split(e["input_options"])))
        print(" ".join(shlex.split(e["output_options"])))
        print(e["output"].rsplit(".", 1)[1])'
}

# HandBrakeCLI's encoder, quality and speed for each preset (balanced quality, the
# converter's speed presets).
declare -A HB=(
  [H264-MP4]="-e x264 -q 23 --encoder-preset medium -f av_mp4"
  [H265-MP4]="-e x265 -q 28 --encoder-preset fast -f av_mp4"
  [H265-MKV-10bit]="-e x265_10bit -q 28 --encoder-preset fast -f av_mkv"
  [AV1-MKV]="-e svt_av1 -q 35 --encoder-preset 8 -f av_mkv"
  [AV1-WebM]="-e svt_av1 -q 35 --encoder-preset 8 -f av_webm"
  [VP9-WebM]="-e VP9 -q 33 --encoder-preset medium -f av_webm"
)
hb_common="--crop-mode none --non-anamorphic --no-comb-detect --no-deinterlace --no-decomb --no-detelecine --no-hqdn3d --no-nlmeans --no-chroma-smooth --no-unsharp --no-lapsharp --no-deblock --vfr -a 1 -E copy"

echo "runs: $runs   source: 720p30 10 s H.264+AAC ($(du -h "$src" | cut -f1))   $(date -u +%F)   $(nproc) cores"
printf "%-15s %7s %7s %7s  %-16s %-16s  %8s %8s %8s\n" preset ours_s ffm_s hb_s ours/ffmpeg ours/HandBrake ours_kB ffm_kB hb_kB
for preset in H264-MP4 H265-MP4 H265-MKV-10bit AV1-MKV AV1-WebM VP9-WebM; do
  mapfile -t w < <(words "$preset")
  ours=() theirs=() hb=()
  for _ in $(seq "$runs"); do
    ours+=("$(measure "$conv" --jobs 1 --overwrite --preset "$preset" --out "$work/ours" "$src")")
    # shellcheck disable=SC2086
    theirs+=("$(measure ffmpeg -nostdin -y ${w[0]} -i "$src" ${w[1]} "$work/theirs/a.${w[2]}")")
    if [ "$have_hb" = 1 ]; then
      # shellcheck disable=SC2086
      hb+=("$(measure HandBrakeCLI -i "$src" -o "$work/hb/a.${w[2]}" ${HB[$preset]} $hb_common)")
    fi
  done
  col() { printf '%s\n' "$@" | awk -v k="$K" '{print $k}' | median; }
  K=1; ow=$(col "${ours[@]}"); tw=$(col "${theirs[@]}"); hw=$([ "$have_hb" = 1 ] && col "${hb[@]}" || echo 0)
  K=2; om=$(col "${ours[@]}"); tm=$(col "${theirs[@]}"); hm=$([ "$have_hb" = 1 ] && col "${hb[@]}" || echo 0)
  rt=$(for k in "${!ours[@]}"; do echo "${ours[$k]%% *} ${theirs[$k]%% *}"; done | pair)
  rh=$(for k in "${!hb[@]}"; do echo "${ours[$k]%% *} ${hb[$k]%% *}"; done | pair)
  printf "%-15s %7.2f %7.2f %7.2f  %-16s %-16s  %8d %8d %8d\n" "$preset" "$ow" "$tw" "$hw" "$rt" "$rh" "$om" "$tm" "$hm"
done

# The remux: every stream copied into MKV, against reading and writing the file with cat and
# against the ffmpeg tool copying every stream; each one's output flushed to the disk.
ours=() cats=() ffm=()
out_big=$work/ours/$(basename "${big%.*}").mkv
for _ in $(seq "$runs"); do
  ours+=("$(measure sh -c "'$conv' --jobs 1 --overwrite --preset Remux-MKV --out '$work/ours' '$big' && sync '$out_big'")")
  cats+=("$(measure sh -c "cat '$big' > '$work/theirs/copy.mkv' && sync '$work/theirs/copy.mkv'")")
  ffm+=("$(measure sh -c "ffmpeg -nostdin -v error -y -i '$big' -map 0 -c copy '$work/theirs/remux.mkv' && sync '$work/theirs/remux.mkv'")")
done
rc=$(for k in "${!ours[@]}"; do echo "${ours[$k]%% *} ${cats[$k]%% *}"; done | pair)
rf=$(for k in "${!ours[@]}"; do echo "${ours[$k]%% *} ${ffm[$k]%% *}"; done | pair)
med() { printf '%s\n' "$@" | awk '{print $1}' | median; }
echo
echo "remux of a 1080p30 60 s file ($(du -h "$big" | cut -f1)): ours $(med "${ours[@]}") s, cat $(med "${cats[@]}") s, ffmpeg -c copy $(med "${ffm[@]}") s; ours/cat $rc, ours/ffmpeg $rf"
