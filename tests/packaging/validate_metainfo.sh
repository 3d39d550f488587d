#!/usr/bin/env bash
# The software-centre entry passes appstreamcli's checks (pedantic ones included, without the
# network), and its newest release is the project's version.
# Usage: validate_metainfo.sh file.metainfo.xml version     (exit 77: validator not installed)
set -euo pipefail
file=$1 version=$2
command -v appstreamcli >/dev/null || { echo "appstreamcli not installed"; exit 77; }
out=$(appstreamcli validate --no-net --pedantic --no-color "$file" 2>&1) || { echo "$out"; exit 1; }
if [ "$(echo "$out" | grep -cv 'Validation was successful')" -ne 0 ]; then echo "$out"; exit 1; fi
newest=$(grep -o '<release [^>]*version="[^"]*"' "$file" | head -1 | sed 's/.*version="\([^"]*\)"/\1/')
if [ "$newest" != "$version" ]; then
  echo "the newest release in $file is \"$newest\", the project's version is $version"
  exit 1
fi
