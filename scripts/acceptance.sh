#!/usr/bin/env bash
# Full-size acceptance runs outside the test suite, each output checked with ffprobe:
#  - a 1080p, 60 s H.264+AAC source copied into every container the engine handles;
#  - the converter's sixteen preset jobs, as written, on (a) a 720p 30 fps H.264+AAC MP4 of
#    20 s, (b) a 1080p 25 fps H.264+AC-3 5.1 MKV of 10 s and (c) a 60 s stereo WAV (audio
#    presets only). A job that cannot work on FFmpeg 5.1 as written must fail and leave no file.
# Usage: scripts/acceptance.sh   (build first: cmake --build build)
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/preset_jobs.sh
tool=build/examples/vexlo-transcode
work=${TMPDIR:-/tmp}/vexlo-acceptance
mkdir -p "$work"
gen() {  # file ffmpeg-arguments...
  local f=$1; shift
  [ -s "$f" ] || ffmpeg -nostdin -loglevel error -y "$@" "$f"
}
src=$work/src_1080p_60s.mp4
gen "$src" -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 -f lavfi -i sine=frequency=440:duration=60 \
  -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac -b:a 128k -metadata title=Acceptance -shortest
srcA=$work/a_720p30_20s.mp4
gen "$srcA" -f lavfi -i testsrc2=size=1280x720:rate=30:duration=20 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=20 \
  -ac 2 -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest
srcB=$work/b_1080p25_ac3_10s.mkv
gen "$srcB" -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
  -filter_complex "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]" -map 0:v -map "[a]" \
  -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a ac3 -shortest
srcC=$work/c_60s.wav
gen "$srcC" -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -ac 2

fail=0
near() { awk -v d="$1" -v e="$2" -v t="$3" 'BEGIN {exit !(d >= e - t && d <= e + t)}'; }
check() {  # file expected_duration tolerance
  local d
  d=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1")
  if near "$d" "$2" "$3"; then echo "ok    $1  ${d}s"; else echo "FAIL  $1  ${d}s, expected $2 ± $3"; fail=1; fi
}
for ext in mkv mp4 mov avi ts; do
  "$tool" -i "$src" -c copy "$work/copy.$ext" 2>"$work/copy.$ext.log"
  check "$work/copy.$ext" 60 0.2
done
"$tool" -i "$src" -c copy -t 20 "$work/t20.mkv" 2>/dev/null && check "$work/t20.mkv" 20 0.2
"$tool" -i "$src" -c copy -ss 30 "$work/ss30.mkv" 2>/dev/null && check "$work/ss30.mkv" 30 0.2
"$tool" -i "$src" -vn -c copy "$work/audio.m4a" 2>/dev/null && check "$work/audio.m4a" 60 0.2

# One preset job: its streams, its duration and the distance between the streams' ends.
preset() {  # index source seconds has_video
  local i=$1 source=$2 secs=$3 video=$4 out log
  out=$work/preset_$(basename "$source" | cut -d. -f1)_$i-${JOB_NAME[$i]}${JOB_SUFFIX[$i]}
  log=$out.log
  rm -f "$out"
  # shellcheck disable=SC2086
  "$tool" ${JOB_INPUT[$i]} -i "$source" ${JOB_OUTPUT[$i]} "$out" >"$log" 2>&1
  local rc=$?
  if [ "$video" = 1 ] && [ -n "${JOB_FAILS_WITH_VIDEO[$i]:-}" ]; then
    if [ $rc -ne 0 ] && [ ! -e "$out" ]; then
      echo "ok    $out fails as written (${JOB_FAILS_WITH_VIDEO[$i]}): $(grep -a '^Error:' "$log" | tail -1)"
    else
      echo "FAIL  $out should fail as written"; fail=1
    fi
    return
  fi
  if [ $rc -ne 0 ]; then echo "FAIL  $out: $(grep -a '^Error:' "$log" | tail -1)"; fail=1; return; fi
  # Streams from their description, ends from their last packets (raw formats such as ADTS
  # only have a duration estimated from the bit rate).
  local facts
  facts=$( (ffprobe -v error -show_entries stream=index,codec_type,codec_name,width,height,r_frame_rate,sample_rate,channels \
      -of compact=p=0 "$out"; ffprobe -v error -show_entries packet=stream_index,pts_time,duration_time -of compact=p=0 "$out") )
  echo "$facts" | awk -F'|' -v secs="$secs" -v name="$out" -v sync="${JOB_SYNC[$i]}" '
    { delete f; for (k = 1; k <= NF; k++) { split($k, kv, "="); f[kv[1]] = kv[2] } }
    f["codec_type"] != "" { type[f["index"]] = f["codec_type"]
      if (f["codec_type"] == "video") { split(f["r_frame_rate"], r, "/"); iv = r[2] / r[1]; desc = desc " " f["codec_name"] " " f["width"] "x" f["height"] "@" f["r_frame_rate"] }
      if (f["codec_type"] == "audio") desc = desc " " f["codec_name"] " " f["sample_rate"] "Hz/" f["channels"]
      next }
    f["stream_index"] != "" && f["pts_time"] != "N/A" { e = f["pts_time"] + (f["duration_time"] == "N/A" ? 0 : f["duration_time"]); t = type[f["stream_index"]]
      if (t == "video" && (ve == "" || e > ve)) ve = e
      if (t == "audio" && (ae == "" || e > ae)) ae = e }
    END { bad = 0
      if (ae == "" || ae < secs - 0.2 || ae > secs + 0.2) bad = 1
      if (ve != "") { if (ve < secs - 0.2 || ve > secs + 0.2) bad = 1; gap = ve - ae; if (gap < 0) gap = -gap; if (gap > sync * iv + 0.001) bad = 1 }
      printf "%s %s:%s  audio end %.3f%s\n", (bad ? "FAIL " : "ok   "), name, desc, ae, (ve != "" ? sprintf(", video end %.3f", ve) : "")
      exit bad }' || fail=1
}
# Join mode: three 5 s parts into one file, encoded and copied; 15 s, decoding times rising.
for part in 1 2 3; do
  gen "$work/part$part.mp4" -f lavfi -i testsrc2=size=1280x720:rate=30:duration=5 \
    -f lavfi -i sine=frequency=$((part * 220)):sample_rate=44100:duration=5 -ac 2 -c:v libx264 -preset veryfast \
    -g 30 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest
done
for job in "mp4|-c:v mpeg4 -q:v 3 -c:a aac" "mkv|-c:v mpeg4 -q:v 3 -c:a libmp3lame" "mp4|-c copy" "mkv|-c copy"; do
  ext=${job%%|*}
  out=$work/joined_$(echo "${job#*|}" | tr -c 'a-z0-9' '_').$ext
  # shellcheck disable=SC2086
  "$tool" -i "$work/part1.mp4" -i "$work/part2.mp4" -i "$work/part3.mp4" ${job#*|} -Join "$out" >"$out.log" 2>&1
  check "$out" 15 0.2
  if ffprobe -v error -show_entries packet=stream_index,dts -of csv=p=0 "$out" |
     awk -F, '$2 != "N/A" { if (($1 in last) && $2 <= last[$1]) bad = 1; last[$1] = $2 } END { exit bad }'; then
    echo "ok    $out: decoding times rise"
  else
    echo "FAIL  $out: decoding times go back"; fail=1
  fi
done

for i in "${!JOB_NAME[@]}"; do preset "$i" "$srcA" 20 1; done
for i in "${!JOB_NAME[@]}"; do preset "$i" "$srcB" 10 1; done
for i in 0 1 2 3 4 5 6 7 8; do preset "$i" "$srcC" 60 0; done
exit $fail
