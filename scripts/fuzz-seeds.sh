#!/usr/bin/env bash
# Makes the seed corpora of the fuzz entry points, one folder per entry point:
#   scripts/fuzz-seeds.sh [--small] OUT_DIR [VIDOD_CONVERT]
# open_input: small media files made with the ffmpeg tool (mp4, mkv, avi, wav, mp3, ts,
# ogg, ... a few KB each); option_text: the option texts of the sixteen presets (taken from
# VIDOD_CONVERT's dry run when given) and of the engine tool's examples, in both halting
# modes, and preset texts; ini_file: the language files, a settings file, an update answer;
# filter_text: video filter texts with and without our filters; info_text: description texts.
# --small makes only a handful of media files (the test suite replays them).
set -euo pipefail
small=0
if [ "${1:-}" = "--small" ]; then small=1; shift; fi
[ $# -ge 1 ] || { echo "usage: $0 [--small] OUT_DIR [VIDOD_CONVERT]" >&2; exit 2; }
out="$1"
convert="${2:-}"
src="$(cd "$(dirname "$0")/.." && pwd)"
rm -rf "$out"
mkdir -p "$out"/{open_input,option_text,ini_file,filter_text,info_text}

# --- media ---
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
v="-f lavfi -i testsrc2=size=64x48:rate=10:duration=0.3"
a="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.3"
m="$out/open_input"
ff $v $a -c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv420p -c:a aac -b:a 16k -shortest "$m/av.mp4"
ff $v $a -c:v mpeg4 -c:a mp2 -b:a 32k -shortest "$m/av.mkv"
ff $a -c:a pcm_s16le "$m/a.wav"
ff $a -c:a libmp3lame -b:a 8k "$m/a.mp3"
ff $v $a -c:v mpeg2video -c:a mp2 -b:a 32k -shortest "$m/av.ts"
if [ "$small" = 0 ]; then
  ff $v $a -c:v mpeg4 -c:a pcm_u8 -shortest "$m/av.avi"
  ff $a -c:a libvorbis "$m/a.ogg"
  ff $v -c:v libtheora "$m/v.ogv"
  ff $v $a -c:v mjpeg -c:a pcm_s16le -shortest "$m/av.mov"
  ff $v $a -c:v flv1 -c:a adpcm_swf -ar 11025 -shortest "$m/av.flv"
  ff $v $a -c:v mpeg1video -r 25 -c:a mp2 -b:a 32k -shortest "$m/av.mpg"
  ff $v -c:v libvpx -b:v 50k "$m/v.webm"
  ff $a -c:a flac "$m/a.flac"
  ff $a -c:a ac3 -b:a 32k "$m/a.ac3"
  ff $a -c:a aac -b:a 16k "$m/a.aac"
  ff $v $a -c:v wmv2 -c:a wmav2 -b:a 32k -shortest "$m/av.wmv"
  ff $v $a -c:v h263 -s 128x96 -c:a aac -b:a 12k -ac 1 -shortest "$m/av.3gp"
  ff -f lavfi -i testsrc2=size=64x48:rate=1 -frames:v 1 "$m/still.png"
  ff -f lavfi -i testsrc2=size=64x48:rate=1 -frames:v 1 "$m/still.jpg"
  ff $v $a -map 0 -map 1 -c:v mpeg4 -c:a mp2 -b:a 32k -attach "$src/language/eng.ini" \
     -metadata:s:t mimetype=text/plain -metadata title=Seed -metadata:s:a:0 language=eng \
     -shortest "$m/tags.mkv"
fi

# --- option texts ---
o="$out/option_text"
n=0
option_seed() {  # text: one seed per halting mode
  n=$((n + 1))
  printf '\001%s' "$1" > "$o/opt$n-halt"
  printf '\000%s' "$1" > "$o/opt$n-skip"
}
preset_seed() {  # option text, then preset text after a zero byte
  n=$((n + 1))
  printf '\001%s\000%s' "$1" "$2" > "$o/pre$n"
}
if [ -n "$convert" ] && [ -x "$convert" ]; then
  for p in $(seq 1 16); do
    while IFS= read -r line; do
      case "$line" in
        *"input options: "*) option_seed "${line#*input options: }" ;;
        *"output options: "*) option_seed "${line#*output options: }" ;;
      esac
    done < <("$convert" --dry-run --preset "$p" --out "$out/" "$m/av.mp4" 2>/dev/null || true)
  done
fi
option_seed '-ss 10 -c copy -t 30'
option_seed '-c:v mpeg4 -b:v 2000k -vf "scale=640:360" -c:a aac -ac 2'
option_seed '-target pal-dvd -aspect 16:9'
option_seed '-filter_complex "[0:v]scale=640:-2[v]" -map "[v]" -map 0:a:0'
option_seed '-vf "rotate=30,nativeeq=10:20,nativehue=0:50" -fps_mode cfr -r 25'
option_seed '-af "volume=2,atempo=1.5" -filter:a:0 loudnorm -ar 44100 -sample_fmt s16'
option_seed '-map_metadata -1 -metadata title="A b" -metadata:s:a:0 language=eng -to 00:00:01.500'
option_seed '-pass 1 -passlogfile stats -vsync 2 -b:v 1M -maxrate 2M -bufsize 1M -g 12 -bf 2'
option_seed '-ss 00:01:02.5 -itsoffset -1 -itsscale 1.5 -re -threads 2 -loglevel quiet -max_alloc 1000000000'
option_seed '-map 0:v:0 -map 1:a -map_channel 0.1.0 -streamid 0:33 -tag:v DIVX -vtag xvid -qscale 3'
preset_seed '-c:v libx264' $'coder=1\nflags=+loop\ncmp=+chroma\npartitions=+parti8x8+parti4x4\nme_method=hex\nsubq=7'
preset_seed '' 'vcodec=mpeg4<CRLF>b=800k<CRLF>acodec=mp2<CRLF>ab=128k'

# --- INI texts ---
i="$out/ini_file"
cp "$src"/language/*.ini "$i/"
printf '[VidodIdaduvuvo]\niPhone-VideoOutputHook=1\niPhone-AudioHook=1\niPhone-VideoFrameSize=320x240\niPhone-Bitrate-Video=800\n[AudioConverter]\nMP3CD-AudioChannel=1\nMP3CD-AdjustVolume=1\nMP3CD-VolumeValue=512\nMP3CD-AudioSampleRate=2\n' > "$i/settings.ini"
printf '[Vexlo_Video_Converter]\nver=1.03\n' > "$i/ver.ini"
printf '\357\273\277; comment\n[Info]\nLanguage="Deutsch"\n[info]\nLanguage=ignored\n' > "$i/bom.ini"

# --- filter texts ---
f="$out/filter_text"
n=0
filter_seed() { n=$((n + 1)); printf '%s' "$1" > "$f/vf$n"; }
filter_seed 'rotate=30'
filter_seed 'scale=640:360,rotate=30'
filter_seed 'nativeeq=10:20,nativehue=0:50'
filter_seed 'crop=100:100:0:0,nativeeq=10:20:0:0,pad=200:200:10:10:blue,rotate'
filter_seed '[in] split [a][b]; [a] rotate=30 [c]; [b][c] overlay [out]'
filter_seed 'sws_flags=bicubic; [in] scale=320:240 [x]; [x] nativehue=5:-20 [out]'
filter_seed "movie=/x/watermark.png [watermark]; [in] nativeeq=1:2 [main]; [main][watermark] overlay=main_w-overlay_w-10:10 [out]"
filter_seed "drawtext=text='a\\,b':x=1, rotate=90 , hflip"
filter_seed 'scale=320:240,vflip,yadif,negate'

# --- description texts ---
t="$out/info_text"
printf 'File Name: /videos/clip.mp4\r\nFormat Name: mov,mp4,m4a,3gp,3g2,mj2\r\nFormat Long Name: QuickTime / MOV\r\nFile Size: 12.34 KB\r\nMetadata:\r\n  title           : Seed\r\nDuration: 00:00:02.00, start: 0.000000, bitrate: 48 kb/s\r\n  Stream #0:0(und): Video: h264, yuv420p, 64x48, 10 fps\r\n  Stream #0:1(und): Audio: aac, 8000 Hz, mono, fltp\r\n' > "$t/mp4"
printf 'File Name: a.wav\r\nFile Size: 512 Byte\r\nDuration: N/A\r\n' > "$t/wav"
printf 'File Name: big.mkv\r\nFile Size: 3.50 GB\r\nDuration: 12:34:56.78, start: -0.005000, bitrate: 9000 kb/s\r\n' > "$t/mkv"
echo "seeds in $out"
