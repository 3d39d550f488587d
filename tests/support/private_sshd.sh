#!/usr/bin/env bash
# Starts a private OpenSSH server on 127.0.0.1 for the tests of other machines: a free high
# port, a host key and a user key made now, for the current user. Everything lives in DIR:
#   port            the port it listens on
#   sshd.pid        the server's process (the caller ends it)
#   user_key        the key that logs in
#   host_key.pub    the server's host key
#   known_hosts     "[127.0.0.1]:PORT <host key>": the server as a known host
#   ssh_config      Host * with the user key, known_hosts as the only known hosts file
#   remote-home/, remote-tmp/   HOME and TMPDIR of the sessions
# Usage: private_sshd.sh DIR     Exit status 77: no OpenSSH server here.
set -euo pipefail
dir=$1
sshd=/usr/sbin/sshd
[ -x "$sshd" ] && command -v ssh >/dev/null && command -v rsync >/dev/null || { echo "no sshd, ssh or rsync" >&2; exit 77; }
mkdir -p "$dir/remote-home/.config" "$dir/remote-tmp"
dir=$(cd "$dir" && pwd)
[ -f "$dir/host_key" ] || ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
[ -f "$dir/user_key" ] || ssh-keygen -q -t ed25519 -N '' -f "$dir/user_key"
cp "$dir/user_key.pub" "$dir/authorized_keys"
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then mkdir -p -m 0755 /run/sshd; fi
for try in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  cat >"$dir/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host_key
AuthorizedKeysFile $dir/authorized_keys
PidFile $dir/sshd.pid.own
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
AllowUsers $(id -un)
SetEnv HOME=$dir/remote-home TMPDIR=$dir/remote-tmp XDG_CONFIG_HOME=$dir/remote-home/.config
LogLevel ERROR
CONF
  echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$dir/host_key.pub")" >"$dir/known_hosts"
  cat >"$dir/ssh_config" <<CONF
Host *
  IdentityFile $dir/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $dir/known_hosts
  GlobalKnownHostsFile /dev/null
  LogLevel ERROR
CONF
  "$sshd" -D -f "$dir/sshd_config" -E "$dir/sshd.log" </dev/null >/dev/null 2>&1 &
  pid=$!
  echo "$pid" >"$dir/sshd.pid"
  # Ready when a login answers; a server that ended (the port was taken) is tried again on
  # another port. The count is a hang guard.
  for wait in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    if ssh -F "$dir/ssh_config" -o BatchMode=yes -p "$port" "$(id -un)@127.0.0.1" true 2>/dev/null; then
      echo "$port" >"$dir/port"
      exit 0
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
echo "sshd did not answer:" >&2
cat "$dir/sshd.log" >&2 || true
exit 1
