#!/usr/bin/env bash
# Prints the Debian 12 mirror this machine's own package sources use (one-line or deb822
# format), or MIRROR when it is set, else the main mirror. Used by the scripts that make a
# Debian root with debootstrap (fresh-check.sh, test-package.sh).
set -euo pipefail
if [ -n "${MIRROR:-}" ]; then echo "$MIRROR"; exit 0; fi
found=$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
  awk '/^deb[ \t]/ && $0 ~ /[ \t]bookworm[ \t]/ { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }
       /^URIs:/ && $2 ~ /\/debian\/?$/ { print $2; exit }')
echo "${found:-http://deb.debian.org/debian}"
