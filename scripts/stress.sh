#!/usr/bin/env bash
# Storms and soaks, outside the test suite: the tests of vx_test_stress with N iterations each
# (default 1,000) and 1,000 rows of the task list, then their figures. See docs/stress.md.
#   scripts/stress.sh [N]
# STRESS_BUILD_DIR picks the build folder (default build; build-asan for the sanitizer build,
# configured with -DVX_SANITIZE=ON); VX_STRESS_SEED replays a run (a fresh seed otherwise),
# VX_STRESS_ONLY=i runs iteration i alone, VX_STRESS_ROWS sets the rows (default 1,000).
# The whole output is kept in <build>/stress.log; the exit status is the tests'.
set -euo pipefail
cd "$(dirname "$0")/.."
n="${1:-1000}"
build="${STRESS_BUILD_DIR:-build}"
lock=/tmp/vx-build.lock

if [ ! -f "$build/CMakeCache.txt" ]; then
  flock "$lock" cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_WERROR=ON >/dev/null
fi
flock "$lock" cmake --build "$build" -j2 --target vx_test_stress >/dev/null
# The media the tests read: the suite's fixture, made by the ffmpeg tool.
flock "$lock" ctest --test-dir "$build" -R '^media\.' >/dev/null

seed="${VX_STRESS_SEED:-$(od -An -N8 -tu8 /dev/urandom | tr -d ' ')}"
rows="${VX_STRESS_ROWS:-1000}"
log="$build/stress.log"
echo "stress: N=$n, $rows rows, seed $seed, build $build ($(date -u '+%F %T') UTC)"
began=$(date +%s)
set +e
# At low priority: the machine is shared. The tests print their figures on lines that begin
# with "stress"; failures carry the iteration and the seed that replays it.
VX_STRESS_N="$n" VX_STRESS_ROWS="$rows" VX_STRESS_SEED="$seed" \
  nice -n 10 "$build/tests/vx_test_stress" --gtest_color=no > "$log" 2>&1
status=$?
set -e
grep -E '^stress |^hang:|Failure$|^\[  FAILED|trace:|iteration [0-9]+ \(VX_STRESS' "$log" || true
took=$(($(date +%s) - began))
echo "stress: $([ "$status" -eq 0 ] && echo passed || echo "FAILED (status $status, see $log)") in ${took} s"
exit "$status"
