#!/usr/bin/env bash
# Builds the fuzz entry points with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (folder build-fuzz, or FUZZ_BUILD_DIR), then runs each for
# SECONDS (default 60), one at a time, at low priority, and prints per entry point the
# executions, the coverage (cov/ft of libFuzzer's final line) and what it found:
#   scripts/fuzz.sh [SECONDS] [open_input|option_text|ini_file|filter_text|info_text ...]
# A crash, a hang (10 s), a leak or a memory blow-up is written to
# <build>/fuzz-artifacts/<target>/; the run goes on with the time left. A reproducer that
# shows a real fault goes into tests/fuzz-regressions/<target>/ with its fix: the test suite
# replays that folder. The corpus grown in <build>/fuzz-corpus/<target>/ is kept between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(open_input option_text ini_file filter_text info_text)
build="${FUZZ_BUILD_DIR:-build-fuzz}"
lock=/tmp/vx-build.lock

scripts/setup.sh
flock "$lock" nice -n 5 cmake -S . -B "$build" -DVX_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
flock "$lock" nice -n 5 cmake --build "$build" --target vx_fuzz_targets -j2 >/dev/null
build="$(cd "$build" && pwd)"

# The programs run with folders of their own, not the user's settings.
env_root="$build/fuzz-env"
for d in home config data cache runtime tmp; do mkdir -p "$env_root/$d"; done
export HOME="$env_root/home" XDG_CONFIG_HOME="$env_root/config" XDG_DATA_HOME="$env_root/data"
export XDG_CACHE_HOME="$env_root/cache" XDG_RUNTIME_DIR="$env_root/runtime" TMPDIR="$env_root/tmp"
chmod 700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

seeds="$build/fuzz-seeds"
[ -d "$seeds/open_input" ] || scripts/fuzz-seeds.sh "$seeds" "$build/bin/vidod-convert" >/dev/null

summary=()
for t in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$t"
  artifacts="$build/fuzz-artifacts/$t"
  log="$build/fuzz-logs/$t.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")" "tests/fuzz-regressions/$t"
  : > "$log"
  left="$seconds"
  execs=0
  runs=0
  start_found=$(ls "$artifacts" | wc -l)
  # The fuzzer stops at the first fault; it is started again for the time left.
  while [ "$left" -gt 0 ] && [ "$runs" -lt 50 ]; do
    runs=$((runs + 1))
    began=$(date +%s)
    echo "=== $t: run $runs, ${left}s" >> "$log"
    nice -n 15 "$build/fuzz/fuzz_$t" -max_total_time="$left" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$corpus" "$seeds/$t" "$root/tests/fuzz-regressions/$t" >> "$log" 2>&1 || true
    n=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo 0)
    [ "$n" -gt 0 ] 2>/dev/null && execs=$((execs + n)) || true
    sed -i 's/stat::number_of_executed_units:/stat::counted_executed_units:/' "$log"
    left=$((left - ($(date +%s) - began)))
  done
  cov=$(grep -E '^#[0-9]+.*cov: [0-9]+' "$log" | tail -1 | sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+).*/cov \1 ft \2/' || true)
  found=$(($(ls "$artifacts" | wc -l) - start_found))
  line=$(printf '%-12s %10s executions  %-20s %3s new finding(s) in %s' "$t" "$execs" "${cov:-cov ? ft ?}" "$found" "$artifacts")
  echo "$line"
  summary+=("$line")
done
echo
echo "fuzzing ${seconds}s per entry point ($(date -u +%F)):"
printf '%s\n' "${summary[@]}"
