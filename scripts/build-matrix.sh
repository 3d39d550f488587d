#!/usr/bin/env bash
# Builds the project in every CMake build type with GCC, and with Clang, without warnings
# as errors (as a user builds it), and runs the suite's quick part in each.
# Usage: scripts/build-matrix.sh [folder]   (default: build-matrix)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
root="${1:-build-matrix}"
jobs="$(nproc)"
run() {  # name, cmake arguments...
  local dir="$root/$1"; shift
  echo "== $dir"
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" >/dev/null
  ctest --test-dir "$dir" -j"$jobs" -L quick --output-on-failure --timeout 300 | grep -E "tests passed|tests failed|\(Failed\)"
}
for type in Debug Release RelWithDebInfo MinSizeRel; do
  run "gcc-$type" -DCMAKE_BUILD_TYPE="$type"
done
run clang-RelWithDebInfo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVX_WERROR=ON
