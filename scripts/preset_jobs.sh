# The converter's sixteen preset jobs as its option builder writes them for a source with
# video and audio (input options, output options, output suffix), sourced by the acceptance
# and benchmark scripts. MENDED holds the output options with the changes that make every job
# work on FFmpeg 5.1 (no "scale=Auto", no DIVX tag in MP4/3GP, AAC in 3GP, AC-3 in .ac3).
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
JOB_MENDED[5]="-b:a 128k -b:v 200k -ac 2 -ar 44100 -c:a libvorbis -c:v libtheora -sn"
JOB_MENDED[9]="-b:a 128k -b:v 5560k -ac 2 -ar 44100 -r 30 -c:a aac -astrict experimental -c:v mpeg4 -vstrict unofficial -vf scale=640:360 -sn"
JOB_MENDED[10]="-b:a 128k -b:v 5000k -ac 2 -ar 44100 -r 30 -c:a aac -astrict experimental -c:v mpeg4 -vstrict unofficial -vf scale=768:576 -sn"
JOB_MENDED[13]="-b:a 128k -b:v 2000k -b:a 12.2k -ac 1 -ar 8000 -r 30 -c:a aac -c:v mpeg4 -vstrict unofficial -vf scale=128:96 -sn"
# Jobs that fail as written on a source with video (index: the reason).
declare -A JOB_FAILS_WITH_VIDEO=([5]="scale=Auto" [9]="DIVX tag in MP4" [10]="DIVX tag in MP4" [13]="DIVX tag in 3GP, no AMR encoder")
# Allowed distance between the ends of video and audio, in frame intervals: halving the frame
# rate (PSP) keeps up to two pictures more, and the ASF muxer starts WMV video 46 ms late.
JOB_SYNC=(1 1 1 1 1 1 1 1 1 1 1 1 2 1 1.5 1)
