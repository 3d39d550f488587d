#!/usr/bin/env bash
# Sets up, builds and runs the main job on its built-in default: the library report, then a
# stream copy of a generated sample with the engine tool (into build/demo/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vexlo-libinfo vexlo-transcode
build/examples/vexlo-libinfo "$@"
mkdir -p build/demo
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=3 \
  -f lavfi -i sine=frequency=440:duration=3 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest \
  build/demo/sample.mp4
build/examples/vexlo-transcode -i build/demo/sample.mp4 -c copy -metadata title=Demo build/demo/sample_copy.mkv
echo "Wrote build/demo/sample_copy.mkv:"
ffprobe -v error -show_entries format=duration:stream=codec_type,codec_name -of compact build/demo/sample_copy.mkv
