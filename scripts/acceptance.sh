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
     awk -F, '$1 != "" && $2 != "" && $2 != "N/A" { if (($1 in last) && $2 + 0 <= last[$1]) bad = 1; last[$1] = $2 + 0 } END { exit bad }'; then
    echo "ok    $out: decoding times rise"
  else
    echo "FAIL  $out: decoding times go back"; fail=1
  fi
done

for i in "${!JOB_NAME[@]}"; do preset "$i" "$srcA" 20 1; done
for i in "${!JOB_NAME[@]}"; do preset "$i" "$srcB" 10 1; done
for i in 0 1 2 3 4 5 6 7 8; do preset "$i" "$srcC" 60 0; done

# --- The converter: vidod-convert with each preset on four full-size sources (the 720p MP4,
# the 1080p AC-3 5.1 MKV, an interlaced 576i MPEG-2+MP2 file and the WAV), two files at a time.
# Every output has its preset's container and codecs (a video preset on the WAV gives sound
# alone), the source's duration (±0.2 s, from the last packets) and its streams in sync.
conv=${BUILD_DIR:-build}/bin/vidod-convert
srcD=$work/d_576i25_mpeg2_20s.mpg
gen "$srcD" -f lavfi -i testsrc2=size=720x576:rate=25:duration=20 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 \
  -vf setfield=tff -flags +ilme+ildct -top 1 -c:v mpeg2video -b:v 6M -c:a mp2 -b:a 192k -ac 2 -shortest
CONV_FORMAT=(mp3 mp3 mp3 ac3 aac ogg asf mp3 wav mov mov mov mov mov asf avi)
CONV_AUDIO=(mp3 mp3 mp3 ac3 aac vorbis wmav2 mp2 pcm_s16le aac aac aac aac aac wmav2 mp3)
# A sound preset writes sound only (the OGG one too).
CONV_VIDEO=("" "" "" "" "" "" "" "" "" mpeg4 mpeg4 mpeg4 mpeg4 mpeg4 wmv2 mpeg4)
converted() {  # file seconds video(0/1) preset-index
  local f=$1 secs=$2 video=$3 i=$4 want_v=${CONV_VIDEO[$4]}
  [ "$video" = 1 ] || want_v=""
  (ffprobe -v error -show_entries format=format_name -of compact=p=0 "$f"
   ffprobe -v error -show_entries stream=index,codec_type,codec_name,width,height,r_frame_rate,sample_rate,channels,start_time,duration -of compact=p=0 "$f"
   ffprobe -v error -show_entries packet=stream_index,pts_time,duration_time -of compact=p=0 "$f") |
  awk -F'|' -v secs="$secs" -v name="$f" -v sync="${JOB_SYNC[$i]}" -v fmt="${CONV_FORMAT[$i]}" \
      -v wa="${CONV_AUDIO[$i]}" -v wv="$want_v" '
    { delete g; for (k = 1; k <= NF; k++) { split($k, kv, "="); g[kv[1]] = kv[2] } }
    g["format_name"] != "" { format = g["format_name"]; next }
    g["codec_type"] != "" { type[g["index"]] = g["codec_type"]
      if (g["codec_type"] == "video") { split(g["r_frame_rate"], r, "/"); iv = r[2] / r[1]; vc = g["codec_name"]; desc = desc " " vc " " g["width"] "x" g["height"] "@" g["r_frame_rate"]
        if (g["duration"] != "N/A") vdur = g["start_time"] + g["duration"] }
      if (g["codec_type"] == "audio") { ac = g["codec_name"]; desc = desc " " ac " " g["sample_rate"] "Hz/" g["channels"] }
      next }
    g["stream_index"] != "" && g["pts_time"] != "N/A" { e = g["pts_time"] + (g["duration_time"] == "N/A" ? 0 : g["duration_time"]); t = type[g["stream_index"]]
      if (t == "video" && (ve == "" || e > ve)) ve = e
      if (t == "audio" && (ae == "" || e > ae)) ae = e }
    END { bad = 0
      # Theora leaves out the packets of pictures that repeat the one before, and Ogg times
      # only some packets: there the stream ends where the container says.
      if (format == "ogg" && vdur != "" && vdur > ve) ve = vdur
      if (index(format, fmt) != 1 || ac != wa || vc != wv) bad = 1
      if (ae == "" || ae < secs - 0.2 || ae > secs + 0.2) bad = 1
      if (ve != "") { if (ve < secs - 0.2 || ve > secs + 0.2) bad = 1; gap = ve - ae; if (gap < 0) gap = -gap; if (gap > sync * iv + 0.001) bad = 1 }
      printf "%s %s: %s%s  audio end %.3f%s\n", (bad ? "FAIL " : "ok   "), name, format, desc, ae, (ve != "" ? sprintf(", video end %.3f", ve) : "")
      exit bad }'
}
for i in "${!JOB_NAME[@]}"; do
  out=$work/converter_$((i + 1))
  rm -rf "$out"
  if ! "$conv" --preset $((i + 1)) --jobs 2 --out "$out" "$srcA" "$srcB" "$srcD" "$srcC" >"$out.log" 2>&1; then
    echo "FAIL  preset $((i + 1)): $(grep -a -E '^ *failed' "$out.log" | head -2)"; fail=1
  fi
  converted "$out/$(basename "${srcA%.*}")${JOB_SUFFIX[$i]}" 20 1 "$i" || fail=1
  converted "$out/$(basename "${srcB%.*}")${JOB_SUFFIX[$i]}" 10 1 "$i" || fail=1
  converted "$out/$(basename "${srcD%.*}")${JOB_SUFFIX[$i]}" 20 1 "$i" || fail=1
  converted "$out/$(basename "${srcC%.*}")${JOB_SUFFIX[$i]}" 60 0 "$i" || fail=1
done
exit $fail
