#!/usr/bin/env bash
# vidod-convert --machines FILE: four clips (names a shell would misread among them) over a
# local slot and a machine reached through a private OpenSSH server on 127.0.0.1
# (tests/support/private_sshd.sh): every output checked with ffprobe, the file events and the
# summary event on standard output, exit status 0; a machine list that cannot be read is a
# usage error (2).
# Usage: convert_machines.sh vidod-convert
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }
work=$(mktemp -d)
cleanup() {
  [ ! -f "$work/sshd/sshd.pid" ] || kill "$(cat "$work/sshd/sshd.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$here/../support/private_sshd.sh" "$work/sshd" || exit $?
mkdir -p "$work/lib"
n=0
for name in '$(reboot)' "a;b'c" 'two words' 'plain'; do
  n=$((n + 1))
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=$((300 + 100 * n)):duration=2" "$work/lib/$name.wav"
done
echo "1/$(id -un)@127.0.0.1:$(cat "$work/sshd/port")" >"$work/machines.list"
export VIDOD_SSH="ssh -F $work/sshd/ssh_config" VIDOD_REMOTE_PROGRAM="$program"
fail=0
set +e
"$program" --machines "$work/machines.list" --json --jobs 1 --preset MP3CD --out "$work/out" "$work/lib" >"$work/stdout" 2>"$work/stderr"
status=$?
echo "zz/nobody@" >"$work/bad.list"
"$program" --machines "$work/bad.list" --preset MP3CD --out "$work/out2" "$work/lib" >/dev/null 2>&1
bad=$?
set -e
[ $status -eq 0 ] || { echo "exit status $status"; fail=1; }
[ $bad -eq 2 ] || { echo "a bad machine list gave $bad, not 2"; fail=1; }
for name in '$(reboot)' "a;b'c" 'two words' 'plain'; do
  f="$work/out/$name.mp3"
  probe=$(ffprobe -v error -show_entries format=format_name,duration -of csv=p=0 "$f" 2>&1 || true)
  case $probe in mp3,1.9*|mp3,2.0*|mp3,2.1*) ;; *) echo "$f: $probe"; fail=1 ;; esac
done
python3 - "$work/stdout" <<'PY' || fail=1
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
files = [l for l in lines if l['event'] != 'summary']
summary = lines[-1]
ok = summary['event'] == 'summary' and summary['finished'] == 4 and summary['failed'] == 0 and summary['exit'] == 0
ok = ok and len(files) == 4 and all(f['event'] == 'finished' for f in files)
machines = summary['machines']
# The local slot and the machine each converted a clip.
ok = ok and len(machines) == 2 and all(sum(v.values()) >= 1 for v in machines.values())
if not ok:
    print('\n'.join(json.dumps(l) for l in lines))
sys.exit(0 if ok else 1)
PY
left=$(find "$work/out" -mindepth 1 -not -name '*.mp3' -not -name batch-summary.json | head -3)
[ -z "$left" ] || { echo "left behind: $left"; fail=1; }
[ -z "$(ls -A "$work/sshd/remote-home/.parallel/tmp" 2>/dev/null)" ] || { echo "left on the machine"; fail=1; }
[ $fail -eq 0 ] || { echo "--- stdout"; cat "$work/stdout"; echo "--- stderr"; cat "$work/stderr"; }
exit $fail
