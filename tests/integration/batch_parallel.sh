#!/usr/bin/env bash
# scripts/batch-parallel.sh with two "machines" that are both this one: two local slots
# (-S 2/:) and, where an OpenSSH server can be started here (its own, on a free high port,
# with a host key and an authorized key made for the test, for the current user), a second
# login through ssh to 127.0.0.1 that gets its files with --transferfile and sends its
# outputs back with --return. Every output is checked with ffprobe, and the merged summary
# against the files.
# Usage: batch_parallel.sh batch-parallel.sh vidod-convert
set -euo pipefail
script=$1 program=$2
command -v parallel >/dev/null || { echo "GNU parallel is not installed (scripts/setup.sh)"; exit 77; }
work=$(mktemp -d)
sshd_pid=""
cleanup() {
  [ -z "$sshd_pid" ] || kill "$sshd_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$work/lib/sub"

# Four 2 s clips (two below a folder, one deeper, one named alone) and a file that is not
# media, sorted last so that each machine's first job is a clip.
clip() { ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=$1:duration=2" "$2"; }
clip 440 "$work/lib/a one.wav"
clip 550 "$work/lib/b'two.wav"
clip 660 "$work/lib/sub/c.wav"
clip 770 "$work/d.wav"
echo "not media" >"$work/lib/zz-notes.txt"

logins=(-S 2/:)
machines=":"
ssh_args=()
# A private OpenSSH server for the second login, where one can be started.
start_sshd() {
  local sshd=/usr/sbin/sshd dir=$work/ssh
  [ -x "$sshd" ] && command -v ssh >/dev/null && command -v rsync >/dev/null || { echo "no sshd, ssh or rsync"; return 1; }
  mkdir -p "$dir" "$work/remote-home"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/user_key"
  cp "$dir/user_key.pub" "$dir/authorized_keys"
  # Run as the superuser, sshd wants its privilege separation folder.
  if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then mkdir -p -m 0755 /run/sshd || return 1; fi
  local port try
  for try in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    cat >"$dir/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host_key
AuthorizedKeysFile $dir/authorized_keys
PidFile $dir/sshd.pid
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
AllowUsers $(id -un)
SetEnv HOME=$work/remote-home
LogLevel ERROR
EOF
    cat >"$dir/ssh_config" <<EOF
Host vxbatch
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $dir/user_key
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  BatchMode yes
  ConnectTimeout 10
  LogLevel ERROR
EOF
    "$sshd" -D -f "$dir/sshd_config" -E "$dir/sshd.log" &
    sshd_pid=$!
    # Ready when a login answers; a server that ended (the port was taken) is tried again on
    # another port. The time limit is a hang guard.
    local waited=0
    while kill -0 "$sshd_pid" 2>/dev/null && [ $waited -lt 200 ]; do
      if ssh -F "$dir/ssh_config" vxbatch true 2>/dev/null; then
        ssh_args=(--ssh "ssh -F $dir/ssh_config")
        return 0
      fi
      sleep 0.1
      waited=$((waited + 1))
    done
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
    sshd_pid=""
  done
  echo "sshd did not answer:"; cat "$dir/sshd.log" 2>/dev/null || true
  return 1
}
if start_sshd; then
  logins+=(-S 1/vxbatch)
  machines=": vxbatch"
  echo "machines: two local slots and a login through ssh to 127.0.0.1"
else
  echo "machines: two local slots only (no OpenSSH server could be started here)"
fi

set +e
"$script" -o "$work/out" "${logins[@]}" "${ssh_args[@]}" --preset MP3CD --program "$program" \
  "$work/lib" "$work/d.wav" >"$work/stdout" 2>"$work/stderr"
status=$?
set -e
fail=0
if [ $status -ne 0 ]; then
  echo "batch-parallel.sh ended with $status:"; cat "$work/stdout" "$work/stderr"; fail=1
fi

# Every output: an MP3 of the clip's length, under the source's name.
for name in "a one" "b'two" c d; do
  f="$work/out/$name.mp3"
  if [ ! -f "$f" ]; then echo "missing output: $f"; fail=1; continue; fi
  probe=$(ffprobe -v error -show_entries format=format_name,duration -of csv=p=0 "$f")
  case $probe in
    mp3,1.9*|mp3,2.0*|mp3,2.1*) ;;
    *) echo "$f: $probe"; fail=1 ;;
  esac
done
left=$(find "$work/out" -mindepth 1 -not -name batch-summary.json -not -name '*.mp3' | head -5)
[ -z "$left" ] || { echo "left in the output folder: $left"; fail=1; }

# The merged summary: its last line on standard output and the file, each source once with
# its machine, the counts of the whole run and of each machine.
python3 - "$work" "$machines" <<'PY' || fail=1
import json, os, sys
work, machines = sys.argv[1], sys.argv[2].split()
last = json.loads(open(os.path.join(work, 'stdout')).read().strip().splitlines()[-1])
summary = json.load(open(os.path.join(work, 'out', 'batch-summary.json')))
ok = True
def check(what, got, want):
    global ok
    if got != want:
        print('%s: %r, expected %r' % (what, got, want))
        ok = False
for s in (last, summary):
    check('counts', [s[k] for k in ('finished', 'failed', 'stopped', 'skipped', 'total')], [4, 0, 0, 1, 5])
sources = {f['source']: f for f in summary['files']}
want = {os.path.join(work, p): os.path.join(work, 'out', o) for p, o in
        [('lib/a one.wav', 'a one.mp3'), ("lib/b'two.wav", "b'two.mp3"), ('lib/sub/c.wav', 'c.mp3'), ('d.wav', 'd.mp3')]}
for source, output in want.items():
    f = sources.get(source)
    check(source, f and (f['event'], f['output']), ('finished', output))
notes = sources.get(os.path.join(work, 'lib/zz-notes.txt'), {})
check('zz-notes.txt', (notes.get('event'), notes.get('cause')), ('skipped', 'not-media'))
per_machine = summary['machines']
check('machines', sorted(per_machine), sorted(machines))
for m in machines:
    jobs = sum(per_machine.get(m, {}).values())
    if jobs == 0:
        print('machine %s converted nothing' % m)
        ok = False
    done = [f for f in summary['files'] if f['machine'] == m and f['event'] == 'finished']
    if not done:
        print('machine %s finished no clip' % m)
        ok = False
check('machine totals', sum(sum(v.values()) for v in per_machine.values()), 5)
sys.exit(0 if ok else 1)
PY
[ $fail -eq 0 ] || { echo "--- stdout"; cat "$work/stdout"; echo "--- stderr"; cat "$work/stderr"; }
exit $fail
