#!/usr/bin/env bash
# Converts a large library over several machines with GNU parallel and vidod-convert --json,
# and collects the results into one summary (docs/batch.md tells the whole story).
#
#   batch-parallel.sh -o OUTDIR [-S SSHLOGIN]... [--sshloginfile FILE] [--ssh 'ssh -F config'] [--preset P]
#                     [--program PATH] [--summary FILE] SOURCE...
#
# SOURCE: files, or folders standing for the files below them (hidden ones left out). Each
# file is one job: a remote machine gets the file (--transferfile), converts it with
# `vidod-convert --json` in a working folder of its own and sends the output folder back
# (--return); local slots (-S :) convert in place. The outputs are then moved into OUTDIR
# under their names, numbered name(1).ext, ... when a name is taken (no file is replaced),
# and the events of every job are merged into one summary: OUTDIR/batch-summary.json (or
# --summary FILE), also printed as the last line of standard output.
#
# -S takes GNU parallel's sshlogins ("2/:" two local slots, "4/user@host" four on host);
# --sshloginfile a file of them, one a line (vidod-convert --machines writes one from its
# machine list); the default is the local machine alone. --program is vidod-convert's path, the same on
# every machine (default: vidod-convert from PATH). A preset file given to --preset is sent
# along with each job.
#
# Exit status: 0 every file finished (or was skipped as not media), 1 a file failed or a job
# gave no result, 2 a usage error, 3 interrupted.
set -euo pipefail

usage() {
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0" >&2
  exit 2
}

out="" summary="" program=vidod-convert preset="" ssh_cmd="" loginfile=""
logins=()
sources=()
while [ $# -gt 0 ]; do
  case $1 in
    -o|--out) out=${2:?}; shift 2 ;;
    -S|--sshlogin) logins+=("${2:?}"); shift 2 ;;
    --sshloginfile) loginfile=${2:?}; shift 2 ;;
    --ssh) ssh_cmd=${2:?}; shift 2 ;;
    --preset) preset=${2:?}; shift 2 ;;
    --program) program=${2:?}; shift 2 ;;
    --summary) summary=${2:?}; shift 2 ;;
    -h|--help) usage ;;
    --) shift; sources+=("$@"); break ;;
    -*) echo "batch-parallel.sh: unknown option $1" >&2; usage ;;
    *) sources+=("$1"); shift ;;
  esac
done
[ -n "$out" ] && [ ${#sources[@]} -gt 0 ] || usage
command -v parallel >/dev/null || { echo "batch-parallel.sh: GNU parallel is not installed" >&2; exit 2; }
command -v python3 >/dev/null || { echo "batch-parallel.sh: python3 is not installed" >&2; exit 2; }
[ ${#logins[@]} -gt 0 ] || [ -n "$loginfile" ] || logins=(:)
[ -z "$loginfile" ] || [ -r "$loginfile" ] || { echo "batch-parallel.sh: cannot read $loginfile" >&2; exit 2; }
# A program given by a path is the same path on every machine: made absolute here.
case $program in
  /*) ;;
  */*) program=$(cd "$(dirname -- "$program")" 2>/dev/null && pwd)/$(basename -- "$program") ||
    { echo "batch-parallel.sh: no program $program" >&2; exit 2; } ;;
esac
mkdir -p "$out"
out=$(cd "$out" && pwd)
summary=${summary:-$out/batch-summary.json}

# The staging folder: one folder a job, its output and its events (returned from a remote
# machine into the same place).
stage=$(mktemp -d "$out/.batch-parallel.XXXXXX")
trap 'rm -rf "$stage"' EXIT
trap 'exit 3' INT TERM

# The jobs' sources as "root/./relative": a remote machine gets the relative part below its
# working folder, a local slot reads the file where it is.
list=$stage/sources
: >"$list"
for s in "${sources[@]}"; do
  if [ -d "$s" ]; then
    root=$(cd "$s" && pwd)
    (cd "$root" && find . -path '*/.*' -prune -o -type f -print0 | LC_ALL=C sort -z) |
      while IFS= read -r -d '' f; do printf '%s/./%s\0' "$root" "${f#./}"; done >>"$list"
  elif [ -f "$s" ]; then
    dir=$(cd "$(dirname -- "$s")" && pwd)
    printf '%s/./%s\0' "$dir" "$(basename -- "$s")" >>"$list"
  else
    echo "batch-parallel.sh: $s does not exist" >&2
    exit 2
  fi
done

# The preset: a name or number as it is; a file is sent with every job.
preset_args=() preset_local="" preset_remote=""
if [ -n "$preset" ] && [ -f "$preset" ]; then
  pdir=$(cd "$(dirname -- "$preset")" && pwd)
  preset_local=$pdir/$(basename -- "$preset")
  preset_remote=$(basename -- "$preset")
  preset_args=(--transferfile "$pdir/./$preset_remote")
elif [ -n "$preset" ]; then
  preset_local=$preset preset_remote=$preset
fi

# One job: the source and the output folder are local paths on a local slot and paths in
# the working folder on a remote machine ($PARALLEL_SSHLOGIN is ":" on a local slot).
q() { printf '%q' "$1"; }
job='if [ "${PARALLEL_SSHLOGIN:-:}" = : ]; then src={= s:/\./:/: =}; dir='"$(q "$stage")"'/job{#}; p='"$(q "$preset_local")"';
else src={= s:.*/\./:: =}; dir=job{#}; p='"$(q "$preset_remote")"'; fi
mkdir -p "$dir"
'"$(q "$program")"' --json ${p:+--preset "$p"} --jobs 1 --out "$dir" -- "$src" >"$dir/events.jsonl" 2>"$dir/errors.txt"; true'

parallel_args=(-0 --workdir ... --joblog "$stage/joblog")
remote=0
for l in "${logins[@]}"; do
  parallel_args+=(--sshlogin "$l")
  [[ $l =~ ^([0-9]+/)?:$ ]] || remote=1
done
if [ -n "$loginfile" ]; then
  parallel_args+=(--sshloginfile "$loginfile")
  while IFS= read -r l; do
    l=${l%%#*}
    [ -z "${l// /}" ] || [[ $l =~ ^[[:space:]]*([0-9]+/)?:[[:space:]]*$ ]] || remote=1
  done <"$loginfile"
fi
# Files go to the remote machines and their outputs come back; a local slot needs neither.
[ $remote -eq 0 ] || parallel_args+=(--transferfile {} "${preset_args[@]}" --return 'job{#}' --cleanup)
[ -z "$ssh_cmd" ] || parallel_args+=(--ssh "$ssh_cmd")
count=$(tr -cd '\0' <"$list" | wc -c)
echo "batch-parallel.sh: $count files on ${logins[*]}${loginfile:+ and the logins of $loginfile}" >&2
# Returned folders land relative to the folder parallel runs in: the staging folder.
(cd "$stage" && parallel "${parallel_args[@]}" "$job" <"$list") || true

# The merge: each job's last file event, its output moved into the output folder, and the
# counts of the whole run and of each machine.
python3 - "$stage" "$out" "$summary" <<'PY'
import json, os, sys

stage, out, summary_path = sys.argv[1:4]
sources = [s.replace('/./', '/', 1) for s in open(os.path.join(stage, 'sources'), 'rb').read().decode('utf-8', 'surrogateescape').split('\0') if s]
hosts = {}
joblog = os.path.join(stage, 'joblog')
if os.path.exists(joblog):
    for line in open(joblog, encoding='utf-8', errors='replace').read().splitlines()[1:]:
        fields = line.split('\t')
        if len(fields) > 6 and fields[0].isdigit():
            hosts[int(fields[0])] = fields[1]

def free_name(name):
    """The name, or the first free name(n).ext beside it: nothing is replaced."""
    if not os.path.lexists(os.path.join(out, name)):
        return name
    stem, ext = (name[:-8], name[-8:]) if name.endswith('_psp.mp4') else os.path.splitext(name)
    n = 1
    while os.path.lexists(os.path.join(out, '%s(%d)%s' % (stem, n, ext))):
        n += 1
    return '%s(%d)%s' % (stem, n, ext)

files, counts, machines = [], {'finished': 0, 'failed': 0, 'stopped': 0, 'skipped': 0}, {}
for number, source in enumerate(sources, 1):
    job = os.path.join(stage, 'job%d' % number)
    host = hosts.get(number, '?')
    result = {'source': source, 'machine': host, 'event': 'failed', 'output': None,
              'cause': 'no-result', 'reason': 'the job gave no result'}
    events = os.path.join(job, 'events.jsonl')
    if os.path.exists(events):
        for line in open(events, encoding='utf-8', errors='replace'):
            try:
                e = json.loads(line)
            except ValueError:
                continue
            if e.get('event') in ('finished', 'failed', 'stopped', 'skipped'):
                result.update({k: e.get(k) for k in ('event', 'output', 'cause', 'reason', 'time', 'size', 'speed')})
    if result['event'] == 'failed' and result.get('cause') == 'no-result':
        errors = os.path.join(job, 'errors.txt')
        if os.path.exists(errors):
            text = open(errors, encoding='utf-8', errors='replace').read().strip()
            if text:
                result['reason'] = text.splitlines()[-1]
    # A file that is not a media file is skipped, as vidod-convert skips it below a folder.
    if result['event'] == 'failed' and result.get('cause') == 'not-media':
        result['event'] = 'skipped'
    if result['event'] in ('finished', 'stopped') and result.get('output'):
        made = os.path.join(job, os.path.basename(result['output']))
        if os.path.isfile(made):
            name = free_name(os.path.basename(made))
            os.rename(made, os.path.join(out, name))
            result['output'] = os.path.join(out, name)
        else:
            result.update({'event': 'failed', 'output': None, 'cause': 'no-result',
                           'reason': 'the output did not come back from ' + host})
    result = {k: v for k, v in result.items() if v is not None or k == 'output'}
    files.append(result)
    counts[result['event']] += 1
    machine = machines.setdefault(host, {'finished': 0, 'failed': 0, 'stopped': 0, 'skipped': 0})
    machine[result['event']] += 1

summary = dict(event='summary', **counts, total=len(sources), machines=machines, files=files)
with open(summary_path, 'w', encoding='utf-8') as f:
    json.dump(summary, f, indent=1)
    f.write('\n')
print(json.dumps({k: summary[k] for k in ('event', 'finished', 'failed', 'stopped', 'skipped', 'total', 'machines')}))
for r in files:
    if r['event'] == 'failed':
        print('failed  %s (%s): %s' % (r['source'], r['machine'], r.get('reason', '')), file=sys.stderr)
sys.exit(1 if counts['failed'] or counts['stopped'] else 0)
PY
