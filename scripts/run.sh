#!/usr/bin/env bash
# Sets up, builds and runs the main job: the converter on a short sample clip made with the
# engine tool from generated sources, with preset 1 (MP3) and preset 10 (iPhone MP4), into
# build/demo/converted/; each run ends with its summary.
# BUILD_DIR names another build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target vexlo-transcode vidod-convert
demo=$build/demo
out=$demo/converted
mkdir -p "$demo"
rm -rf "$out"
"$build"/examples/vexlo-transcode -f lavfi -i testsrc2=size=640x360:rate=25:duration=3 \
  -f lavfi -i sine=frequency=440:duration=3 -c:v libx264 -pix_fmt yuv420p -c:a aac \
  -y "$demo/sample.mp4" >"$demo/sample.log" 2>&1
echo "Sample clip: $demo/sample.mp4; converting into $out/"
for preset in 1 10; do
  "$build"/bin/vidod-convert --preset "$preset" --out "$out" "$demo/sample.mp4"
done
