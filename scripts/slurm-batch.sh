#!/usr/bin/env bash
# Converts a list of files on a Slurm cluster: one array task a file, each running
# `vidod-convert --json`, and one summary of all their events when the array is done
# (docs/batch.md, "On a Slurm cluster").
#
#   slurm-batch.sh -o OUTDIR [--preset P] [--program PATH] [--wait] [-- SBATCH-OPTION...] LISTFILE
#
# LISTFILE: the sources, one path a line, seen alike by every node (shared storage). Each
# array task converts its line's file into OUTDIR/.slurm-<job>/task<N>/ and writes its
# events there; a last job (afterany the array) moves the outputs into OUTDIR, numbering a
# name already taken, and writes OUTDIR/slurm-summary.json with the counts and every file's
# outcome. --wait waits for the summary and prints it (exit status 0 every file finished,
# 1 otherwise); without it the job ids are printed and the script returns at once.
set -euo pipefail
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0" >&2; exit 2; }
out="" preset="" program=vidod-convert wait=0
sbatch_args=()
while [ $# -gt 0 ]; do
  case $1 in
    -o|--out) out=${2:?}; shift 2 ;;
    --preset) preset=${2:?}; shift 2 ;;
    --program) program=${2:?}; shift 2 ;;
    --wait) wait=1; shift ;;
    --) shift; while [ $# -gt 1 ]; do sbatch_args+=("$1"); shift; done ;;
    -h|--help) usage ;;
    -*) echo "slurm-batch.sh: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] && [ -n "$out" ] || usage
list=$(cd "$(dirname -- "$1")" && pwd)/$(basename -- "$1")
[ -r "$list" ] || { echo "slurm-batch.sh: cannot read $list" >&2; exit 2; }
command -v sbatch >/dev/null || { echo "slurm-batch.sh: sbatch is not installed" >&2; exit 2; }
count=$(grep -c . "$list" || true)
[ "$count" -gt 0 ] || { echo "slurm-batch.sh: $list names no file" >&2; exit 2; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d "$out/.slurm-XXXXXX")

# One array task: the N-th non-empty line of the list (read as data, never as a command).
cat >"$stage/task.sh" <<'TASK'
#!/usr/bin/env bash
set -u
stage=$1 list=$2 program=$3 preset=$4
n=${SLURM_ARRAY_TASK_ID:?}
dir=$stage/task$n
mkdir -p "$dir"
src=$(grep . "$list" | sed -n "${n}p")
hostname >"$dir/machine"
"$program" --json ${preset:+--preset "$preset"} --jobs 1 --out "$dir" -- "$src" >"$dir/events.jsonl" 2>"$dir/errors.txt"
printf '%s' "$src" >"$dir/source"
TASK
# The summary: each task's last file event, its output moved into OUTDIR.
cat >"$stage/summary.py" <<'PY'
import json, os, sys
stage, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
def free_name(name):
    if not os.path.lexists(os.path.join(out, name)):
        return name
    stem, ext = os.path.splitext(name)
    n = 1
    while os.path.lexists(os.path.join(out, '%s(%d)%s' % (stem, n, ext))):
        n += 1
    return '%s(%d)%s' % (stem, n, ext)
files, counts = [], {'finished': 0, 'failed': 0, 'stopped': 0, 'skipped': 0}
for n in range(1, count + 1):
    d = os.path.join(stage, 'task%d' % n)
    read = lambda f: open(os.path.join(d, f), encoding='utf-8', errors='replace').read().strip() if os.path.exists(os.path.join(d, f)) else ''
    r = {'task': n, 'source': read('source'), 'machine': read('machine'), 'event': 'failed', 'output': None,
         'cause': 'no-result', 'reason': 'the array task gave no result'}
    for line in read('events.jsonl').splitlines():
        try:
            e = json.loads(line)
        except ValueError:
            continue
        if e.get('event') in ('finished', 'failed', 'stopped', 'skipped'):
            r.update({k: e.get(k) for k in ('event', 'output', 'cause', 'reason', 'time', 'size', 'speed')})
    if r['event'] == 'finished' and r.get('output') and os.path.isfile(os.path.join(d, os.path.basename(r['output']))):
        name = free_name(os.path.basename(r['output']))
        os.rename(os.path.join(d, os.path.basename(r['output'])), os.path.join(out, name))
        r['output'] = os.path.join(out, name)
    files.append({k: v for k, v in r.items() if v is not None or k == 'output'})
    counts[r['event']] = counts.get(r['event'], 0) + 1
summary = dict(event='summary', total=count, job=os.environ.get('SLURM_JOB_ID'), **counts, files=files)
with open(os.path.join(out, 'slurm-summary.json'), 'w', encoding='utf-8') as f:
    json.dump(summary, f, indent=1)
    f.write('\n')
print(json.dumps({k: summary[k] for k in ('event', 'finished', 'failed', 'stopped', 'skipped', 'total')}))
PY
chmod +x "$stage/task.sh"
array=$(sbatch --parsable "${sbatch_args[@]}" --job-name=vidod-convert --array="1-$count" \
  --output="$stage/slurm-%A_%a.out" "$stage/task.sh" "$stage" "$list" "$program" "$preset")
array=${array%%;*}
summary=$(sbatch --parsable "${sbatch_args[@]}" --job-name=vidod-summary --dependency="afterany:$array" \
  --output="$stage/summary.out" --wrap "python3 '$stage/summary.py' '$stage' '$out' $count")
summary=${summary%%;*}
echo "slurm-batch.sh: array job $array ($count tasks), summary job $summary; stage $stage" >&2
if [ $wait -eq 0 ]; then
  echo "$array $summary"
  exit 0
fi
# Waits for the summary job to leave the queue (the time limit is the cluster's).
while squeue -h -j "$summary" 2>/dev/null | grep -q .; do sleep 2; done
[ -f "$out/slurm-summary.json" ] || { echo "slurm-batch.sh: no summary; see $stage" >&2; exit 1; }
cat "$stage/summary.out"
python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); sys.exit(0 if s["finished"] + s["skipped"] == s["total"] else 1)' \
  "$out/slurm-summary.json" && rm -rf "$stage"
