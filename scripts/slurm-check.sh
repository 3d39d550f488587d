#!/usr/bin/env bash
# Checks scripts/slurm-batch.sh on a one-node Slurm started here for the check (not part of
# the test suite: it needs the superuser and the packages slurm-wlm and munge). munged,
# slurmctld and slurmd run from a temporary folder with a minimal slurm.conf and are ended
# (by their process ids) afterwards; three generated clips (names with quotes and "$(...)"
# among them) are converted by an array job and summarised.
# Usage: scripts/slurm-check.sh [vidod-convert]
set -euo pipefail
program=${1:-$(cd "$(dirname "$0")/.." && pwd)/build/bin/vidod-convert}
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "slurm-check.sh: run it as the superuser" >&2; exit 2; }
for p in munged slurmctld slurmd sbatch; do command -v $p >/dev/null || { echo "slurm-check.sh: no $p (apt-get install slurm-wlm munge)" >&2; exit 2; }; done
work=$(mktemp -d /tmp/slurm-check.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/munge" "$work/spool/ctld" "$work/spool/d" "$work/lib" "$work/out"
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 2>/dev/null
chmod 400 "$work/munge/munge.key"
munged --foreground --key-file="$work/munge/munge.key" --socket="$work/munge/socket" \
  --pid-file="$work/munge/pid" --log-file="$work/munge/log" --seed-file="$work/munge/seed" --force &
pids+=($!)
node=$(hostname)
cpus=$(nproc)
cat >"$work/slurm.conf" <<CONF
ClusterName=vidodcheck
SlurmctldHost=$node
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$work/spool/ctld
SlurmdSpoolDir=$work/spool/d
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldPort=$((16800 + RANDOM % 1000))
SlurmdPort=$((17800 + RANDOM % 1000))
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=$node CPUs=$cpus State=UNKNOWN
PartitionName=check Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
# The socket must be there before the daemons that use it.
for i in $(seq 100); do [ -S "$work/munge/socket" ] && break; sleep 0.1; done
slurmctld -D -f "$SLURM_CONF" >"$work/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >"$work/slurmd.log" 2>&1 &
pids+=($!)
for i in $(seq 150); do sinfo -h -o %t 2>/dev/null | grep -q idle && break; sleep 0.2; done
sinfo
n=0
for name in "one clip" "b'two" '$(reboot)'; do
  n=$((n + 1))
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=$((400 + 100 * n)):duration=2" "$work/lib/$name.wav"
  printf '%s\n' "$work/lib/$name.wav" >>"$work/files.list"
done
"$here/slurm-batch.sh" -o "$work/out" --preset MP3CD --program "$program" --wait "$work/files.list"
status=$?
echo "--- sacct/squeue are not kept by this Slurm; the summary file:"
python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); print(json.dumps({k: s[k] for k in ("job","finished","failed","total")})); [print(f["event"], f["machine"], f["source"], "->", f["output"]) for f in s["files"]]' "$work/out/slurm-summary.json"
for f in "$work/out"/*.mp3; do echo "$(basename "$f"): $(ffprobe -v error -show_entries format=format_name,duration -of csv=p=0 "$f")"; done
exit $status
