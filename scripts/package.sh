#!/usr/bin/env bash
# Builds the Debian packages: a Release build for /usr in build-package/ (or the folder given),
# then `cpack -G DEB`. The packages (vidod-idaduvuvo, libvexlo1, libvexlo-dev) land in that
# folder; their names are printed.
# Usage: scripts/package.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build="${1:-build-package}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DVX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
ls -1 "$build"/*.deb
