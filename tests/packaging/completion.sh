#!/usr/bin/env bash
# The bash completion of vidod-convert: presets by number and name (also after "--preset="),
# preset files by a path,
# options from --help, folders for --out, files elsewhere and after "--".
# Usage: completion.sh completion-file vidod-convert
set -euo pipefail
completion=$1 program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$work/files/out dir"
touch "$work/files/clip one.mp4" "$work/files/-dash.wav"
cd "$work/files"

# complete word... : the completions of the last word (one a line, sorted).
complete_words() {
  bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _vidod_convert
    printf "%s\n" "${COMPREPLY[@]}"' complete "$completion" "$program" "$@" | sort
}
fail=0
expect() {  # name expected-lines actual-lines
  if [ "$2" != "$3" ]; then
    printf '%s:\n  expected: %s\n  got:      %s\n' "$1" "$(echo "$2" | tr '\n' ' ')" "$(echo "$3" | tr '\n' ' ')"
    fail=1
  fi
}
has() {  # name needle lines
  grep -qx -- "$2" <<<"$3" || { printf '%s: "%s" missing from: %s\n' "$1" "$2" "$(echo "$3" | tr '\n' ' ')"; fail=1; }
}

presets=$(complete_words --preset "")
for want in 1 9 16 MP3CD WAV iPhone AVI; do has "--preset" "$want" "$presets"; done
# A number and a name for each of the 32 presets.
expect "--preset count" 64 "$(echo "$presets" | grep -c .)"
has "--preset" H265-MP4 "$presets"
expect "--preset MP" "$(printf '%s\n' MP2 MP3-VBR MP3CD MP3HighQuality | sort)" "$(complete_words --preset MP)"
expect "--preset 1" "$(printf '%s\n' 1 10 11 12 13 14 15 16 17 18 19 | sort)" "$(complete_words --preset 1)"
expect "--quality b" "$(printf '%s\n' balanced better | sort)" "$(complete_words --quality b)"
has "--max-height" 1080 "$(complete_words --max-height "")"
has "--target-size" 25M "$(complete_words --target-size "")"
expect "--rotate 1" 180 "$(complete_words --rotate 1)"
expect "--crop a" auto "$(complete_words --crop a)"
has "--subtitles" none "$(complete_words --subtitles "")"
for o in --trim --crop --rotate --flip --audio-tracks --subtitles --name; do has "options" "$o" "$(complete_words --)"; done
expect "--preset=i (one word)" "$(printf '%s\n' --preset=iPad --preset=iPhone --preset=iPod | sort)" \
  "$(complete_words --preset=i)"
expect "--preset = i (three words)" "$(printf '%s\n' iPad iPhone iPod | sort)" "$(complete_words --preset = i)"
has "--preset =" MP3CD "$(complete_words --preset =)"
expect "--preset with a path: a preset file" "./clip one.mp4" "$(complete_words --preset ./cl)"

options=$(complete_words --)
expect "-- alone ends the options" "" "$(complete_words -- "" | grep -- '^--' || true)"
for o in $("$program" --help | grep -oE -- '(^|[[:space:]])--[a-z][a-z0-9-]*' | tr -d ' ' | sort -u); do
  has "options" "$o" "$options"
done
expect "--li" "--list-presets" "$(complete_words --li)"

expect "--out" "out dir" "$(complete_words --out "")"
expect "--watch" "out dir" "$(complete_words --watch "")"
expect "--done-folder" "out dir" "$(complete_words --done-folder "")"
has "--quiet-time" 5 "$(complete_words --quiet-time "")"
expect "files" "$(printf '%s\n' "-dash.wav" "clip one.mp4" "out dir" | sort)" "$(complete_words --dry-run "")"
expect "files after --" "-dash.wav" "$(complete_words --preset 1 -- -d)"
exit $fail
