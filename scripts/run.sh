#!/usr/bin/env bash
# Sets up, builds the programs (the desktop program among them) and runs the main job on a
# built-in default: two short sample clips made with the engine tool from generated sources.
# With a display (DISPLAY or WAYLAND_DISPLAY) the desktop program opens with the clips in its
# list and "iPhone Video" chosen, ready for Start; without one the command-line converter
# converts them with preset 1 (MP3) and preset 10 (iPhone MP4) into build/demo/converted/,
# each run ending with its summary, and the script says how to open the window.
# BUILD_DIR names another build folder (default: build); NO_WINDOW=1 runs the command-line
# demo even with a display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target vexlo-transcode vidod-convert vidod
demo=$build/demo
out=$demo/converted
mkdir -p "$demo"
rm -rf "$out"
"$build"/examples/vexlo-transcode -f lavfi -i testsrc2=size=640x360:rate=25:duration=3 \
  -f lavfi -i sine=frequency=440:duration=3 -c:v libx264 -pix_fmt yuv420p -c:a aac \
  -y "$demo/sample.mp4" >"$demo/sample.log" 2>&1
"$build"/examples/vexlo-transcode -f lavfi -i testsrc2=size=640x360:rate=30:duration=3 \
  -f lavfi -i sine=frequency=660:duration=3 -c:v libx264 -pix_fmt yuv420p -c:a aac \
  -y "$demo/sample2.mkv" >>"$demo/sample.log" 2>&1
if { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } && [ "${NO_WINDOW:-0}" != 1 ]; then
  echo "Opening the converter's window with $demo/sample.mp4 and $demo/sample2.mkv: press Start (Ctrl+Return)."
  exec "$build"/bin/vidod --preset iPhone "$demo/sample.mp4" "$demo/sample2.mkv"
fi
echo "Sample clips: $demo/sample.mp4, $demo/sample2.mkv; converting into $out/"
for preset in 1 10; do
  "$build"/bin/vidod-convert --preset "$preset" --out "$out" "$demo/sample.mp4" "$demo/sample2.mkv"
done
echo
echo "No display here, so the command-line converter ran. With one, scripts/run.sh opens the"
echo "desktop program; or start it yourself: $build/bin/vidod [files or folders]"
