#!/usr/bin/env bash
# A program's --help and its manual page name the same long options: every option of --help
# is described in the page's OPTIONS section, and every option described there is in --help.
# Usage: help_in_manpage.sh program page.scd
set -euo pipefail
program=$1 page=$2
help=$("$program" --help)
from_help=$(echo "$help" | grep -oE -- '(^|[[:space:]])--[a-z][a-z0-9-]*' | tr -d ' ' | sort -u)
[ -n "$from_help" ] || { echo "no options in the output of $program --help"; exit 1; }
# In scdoc an option's entry is a line that starts with it in bold: *--name* ...
from_page=$(awk '/^# /{ options = ($0 == "# OPTIONS") } options' "$page" |
  grep -oE -- '^\*--[a-z][a-z0-9-]*\*' | tr -d '*' | sort -u)
fail=0
for o in $from_help; do
  grep -qx -- "$o" <<<"$from_page" || { echo "$o is in --help but not described in $page"; fail=1; }
done
for o in $from_page; do
  grep -qx -- "$o" <<<"$from_help" || { echo "$o is described in $page but not in --help"; fail=1; }
done
exit $fail
