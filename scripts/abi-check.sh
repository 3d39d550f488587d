#!/usr/bin/env bash
# The shared library's binary interface against the one kept in the repository.
#
#   scripts/abi-check.sh [build-dir] [--update]
#
# Describes the built libvexlo.so.<major> with abidw (abigail-tools), counting only the types
# and functions of the public headers (include/vexlo/), and compares it with
# abi/libvexlo.so.<major>.xml using abidiff. Any difference fails: a change of a public
# class's size or layout, of a function's signature, a function added or removed. A change
# made on purpose is recorded with --update, which rewrites the dump; the dump's diff then goes
# into the same commit and shows the change. The build folder defaults to "build"; the library
# must have been built there (RelWithDebInfo: abidw reads its debugging information).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }

build=build
update=0
for arg in "$@"; do
  case $arg in
    --update) update=1 ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "abi-check: unknown option $arg" >&2; usage >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done

for tool in abidw abidiff; do
  command -v $tool >/dev/null || { echo "abi-check: $tool not found (abigail-tools, scripts/setup.sh)" >&2; exit 2; }
done

# The library by its SONAME link: libvexlo.so.<major>.
lib=""
if [ -d "$build/lib" ]; then
  lib=$(find "$build/lib" -maxdepth 1 -name 'libvexlo.so.[0-9]*' ! -name 'libvexlo.so.*.*' | head -n 1)
fi
if [ -z "$lib" ] || [ ! -e "$lib" ]; then
  echo "abi-check: no libvexlo.so.<major> in $build/lib (build it first)" >&2
  exit 2
fi
dump=abi/$(basename "$lib").xml

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only the public headers' types count. No absolute paths or sequence numbers, which would
# change the dump without a change of the interface; locations (file name and line, not
# compared) stay for the reports.
abidw --headers-dir include/vexlo --drop-private-types --drop-undefined-syms \
  --no-corpus-path --no-comp-dir-path --short-locs --type-id-style hash \
  --out-file "$work/current.xml" "$lib"

if [ "$update" = 1 ]; then
  mkdir -p "$(dirname "$dump")"
  cp "$work/current.xml" "$dump"
  echo "abi-check: $dump rewritten from $lib"
  exit 0
fi

[ -f "$dump" ] || { echo "abi-check: no $dump; record the interface with $0 $build --update" >&2; exit 1; }
status=0
abidiff --headers-dir1 include/vexlo --headers-dir2 include/vexlo \
  "$dump" "$work/current.xml" >"$work/report.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$work/report.txt"
  if [ $((status & 3)) -ne 0 ]; then
    echo "abi-check: abidiff could not compare (status $status)" >&2
    exit 2
  fi
  what="changed"
  [ $((status & 8)) -ne 0 ] && what="changed incompatibly"
  echo "abi-check: the interface of $(basename "$lib") $what against $dump." >&2
  echo "abi-check: keep private members behind the classes' implementation pointers, or, for a change" >&2
  echo "abi-check: made on purpose, record it: $0 $build --update (and the major version if incompatible)" >&2
  exit 1
fi
echo "abi-check: $(basename "$lib") matches $dump"
