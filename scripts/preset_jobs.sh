# The converter's sixteen preset jobs, sourced by the acceptance and benchmark scripts.
# JOB_OUTPUT is the presets' reference table as written (the acceptance checks which of its
# jobs fail on FFmpeg 5.1 as they stand). The words the converter itself runs come from the
# converter: preset_jobs_from_converter fills JOB_INPUT, JOB_MENDED and JOB_SUFFIX from
# `vidod-convert --dry-run --json`, so nothing here is a second copy that could drift; until
# it is called they hold the mended table (no "scale=Auto", no DIVX tag in MP4/3GP, AAC in
# 3GP, AC-3 in .ac3).
# shellcheck disable=SC2034
JOB_NAME=(MP3CD MP3HighQuality AudioOnlyAppleTV AC3 AAC OGG WMA MP2 WAV iPhone iPad iPod PSP CellPhone WMV AVI)
JOB_INPUT=(-vn -vn -vn -vn -vn "" -vn -vn -vn "" "" "" "" "" "" "")
JOB_SUFFIX=(.mp3 .mp3 .mp3 .ac3 .aac .ogg .wma .mp2 .wav .mp4 .mp4 .mov _psp.mp4 .3gp .wmv .avi)
JOB_OUTPUT=(
  "-b:a 128k -b:v 200k -ac 2 -ar 44100 -c:a libmp3lame -vf scale=Auto -sn"
  "-b:a 160k -b:v 200k -ac 2 -ar 44100 -c:a libmp3lame -vf scale=Auto -sn"
  "-b:a 192k -b:v 200k -ac 2 -ar 44100 -c:a libmp3lame -vf scale=Auto -sn"
  "-b:a 256k -b:v 200k -ac 2 -ar 44100 -c:a libmp3lame -vf scale=Auto -sn"
  "-b:a 256k -b:v 200k -ac 2 -ar 44100 -c:a aac -astrict experimental -vf scale=Auto -sn"
  "-b:a 128k -b:v 200k -ac 2 -ar 44100 -c:a libvorbis -c:v libtheora -vf scale=Auto -sn"
  "-b:a 128k -b:v 200k -vn -ac 2 -ar 44100 -c:a wmav2 -vf scale=Auto -sn"
  "-b:a 128k -b:v 200k -ac 2 -ar 44100 -vf scale=Auto -sn"
  "-b:a 1400k -b:v 200k -ac 2 -ar 44100 -vf scale=Auto -sn"
  "-b:a 128k -b:v 5560k -ac 2 -ar 44100 -r 30 -c:a aac -astrict experimental -c:v mpeg4 -tag:v DIVX -vstrict unofficial -vf scale=640:360 -sn"
  "-b:a 128k -b:v 5000k -ac 2 -ar 44100 -r 30 -c:a aac -astrict experimental -c:v mpeg4 -tag:v DIVX -vstrict unofficial -vf scale=768:576 -sn"
  "-b:a 128k -b:v 2500k -ac 2 -ar 44100 -r 30 -c:a aac -astrict experimental -c:v mpeg4 -tag:v DIVX -vstrict unofficial -vf scale=320:180 -sn"
  "-b:a 128k -b:v 3000k -f psp -ac 2 -ar 24000 -r 15000/1001 -c:a aac -astrict experimental -c:v mpeg4 -vf scale=320:240 -sn"
  "-b:a 128k -b:v 2000k -b:a 12.2k -ac 1 -ar 8000 -r 30 -c:v mpeg4 -tag:v DIVX -vstrict unofficial -vf scale=128:96 -sn"
  "-b:a 128k -b:v 2000k -ac 2 -ar 44100 -r 30 -c:a wmav2 -c:v wmv2 -vf scale=320:240 -sn"
  "-b:a 128k -b:v 3000k -ac 2 -ar 44100 -r 30 -c:v libxvid -vf scale=640:360 -sn"
)
JOB_MENDED=("${JOB_OUTPUT[@]}")
JOB_MENDED[3]="-b:a 256k -b:v 200k -ac 2 -ar 44100 -c:a ac3 -sn"
JOB_MENDED[5]="-b:a 128k -b:v 200k -ac 2 -ar 44100 -c:a libvorbis -vn -sn"
JOB_MENDED[9]="-b:a 128k -b:v 5560k -ac 2 -ar 44100 -r 30 -c:a aac -astrict experimental -c:v mpeg4 -vstrict unofficial -vf scale=640:360 -sn"
JOB_MENDED[10]="-b:a 128k -b:v 5000k -ac 2 -ar 44100 -r 30 -c:a aac -astrict experimental -c:v mpeg4 -vstrict unofficial -vf scale=768:576 -sn"
JOB_MENDED[13]="-b:a 128k -b:v 2000k -b:a 12.2k -ac 1 -ar 8000 -r 30 -c:a aac -c:v mpeg4 -vstrict unofficial -vf scale=128:96 -sn"
# Jobs that fail as written on a source with video (index: the reason).
declare -A JOB_FAILS_WITH_VIDEO=([5]="scale=Auto" [9]="DIVX tag in MP4" [10]="DIVX tag in MP4" [13]="DIVX tag in 3GP, no AMR encoder")
# Allowed distance between the ends of video and audio, in frame intervals: halving the frame
# rate (PSP) keeps up to two pictures more, and the ASF muxer starts WMV video 46 ms late.
JOB_SYNC=(1 1 1 1 1 1 1 1 1 1 1 1 2 1 1.5 1)

# Fills JOB_INPUT, JOB_MENDED and JOB_SUFFIX with what the converter would run for each preset
# on the source (its --dry-run --json lines; option words taken apart as the converter's
# option text reads them, so they can be handed to a command again).
preset_jobs_from_converter() {  # converter source
  local conv=$1 src=$2 out i fields
  out=$(mktemp -d)
  for i in "${!JOB_NAME[@]}"; do
    mapfile -t fields < <("$conv" --dry-run --json --preset $((i + 1)) --out "$out" "$src" | python3 -c '
import json, shlex, sys, os
for line in sys.stdin:
    e = json.loads(line)
    if e.get("event") != "dry-run":
        continue
    if "output_options" not in e:
        sys.exit("the converter cannot run this job: " + e.get("reason", line))
    stem = os.path.splitext(os.path.basename(e["source"]))[0]
    words = lambda t: " ".join(shlex.split(t))
    print(words(e["input_options"]))
    print(words(e["output_options"]))
    print(os.path.basename(e["output"])[len(stem):])
')
    [ ${#fields[@]} -eq 3 ] || { rm -rf "$out"; echo "no dry run of preset $((i + 1)) from $conv" >&2; return 1; }
    JOB_INPUT[$i]=${fields[0]}
    JOB_MENDED[$i]=${fields[1]}
    JOB_SUFFIX[$i]=${fields[2]}
  done
  rm -rf "$out"
}
