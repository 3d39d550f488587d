#!/usr/bin/env bash
# The built manual pages format without a warning from groff, and each has its NAME,
# SYNOPSIS and EXIT STATUS sections.
# Usage: manpages.sh page.1...     (exit 77: man not installed)
set -euo pipefail
command -v man >/dev/null || { echo "man not installed"; exit 77; }
fail=0
for page in "$@"; do
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null) || fail=1
  [ -z "$warnings" ] || { echo "$page: $warnings"; fail=1; }
  text=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | col -b)
  for section in NAME SYNOPSIS "EXIT STATUS"; do
    grep -qx "$section" <<<"$text" || { echo "$page: no $section section"; fail=1; }
  done
done
exit $fail
