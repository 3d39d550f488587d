#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate without a word of complaint.
# Usage: validate_desktop_entry.sh file.desktop     (exit 77: validator not installed)
set -euo pipefail
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate not installed"; exit 77; }
out=$(desktop-file-validate "$1" 2>&1) || { echo "$out"; exit 1; }
[ -z "$out" ] || { echo "$out"; exit 1; }
