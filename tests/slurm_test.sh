#!/bin/bash
# The Slurm recipe of docs/pipelines.md, run as written on a real single-node
# cluster (tests/slurm/cluster.sh): an archive of the bundled examples and a
# few simulated scans, one of them broken and one whose job is spoiled after
# the first submission, is reduced by an array job; the table is checked, the
# shards that hold a failed row are resubmitted and the table checked again.
# Skipped (77) without root or without slurm-wlm and munge.
#   slurm_test.sh TESSUP MERLOW VX2 SOURCE_DIR
set -euo pipefail
tessup=$1 merlow=$2 vx2=$3 src=$4
work=$(mktemp -d)
cluster=$work/cluster
cleanup() {
  "$src/tests/slurm/cluster.sh" stop "$cluster" || true
  rm -rf "$work"
}
trap cleanup EXIT
rc=0
env_line=$("$src/tests/slurm/cluster.sh" start "$cluster") || rc=$?
[ "$rc" -eq 77 ] && { echo "$env_line"; exit 77; }
[ "$rc" -eq 0 ] || { echo "$env_line"; exit 1; }
eval "$env_line"

cd "$work"
# The programs as installed: side by side on the PATH of the tasks.
mkdir bin
ln -s "$tessup" bin/tessup
ln -s "$merlow" bin/merlow
cp "$vx2" bin/vx2
export PATH="$work/bin:$PATH"

# The archive: two folders holding scans of the same base name.
mkdir -p archive/2025 archive/2026
cp "$src"/examples/{sample,sum1,sum2}.vx2 archive/2025/
cp "$src"/examples/sample.vx2 archive/2026/
for i in 1 2 3; do vx2 sim --points 300 --seed "$i" -o "archive/2026/sim$i.vx2"; done
printf 'this is not a scan\n' >archive/2026/notes.vx2
find "$PWD/archive" -name '*.vx2' | sort >scans.txt
total=$(wc -l <scans.txt)

# The recipe: the indented blocks of the "## Slurm" section, in order: the
# batch script, the submission, the resubmission of failed shards.
awk -v out="$work/block" '
  /^## / { on = ($0 == "## Slurm"); next }
  on && /^    / { if (!inblock) { n++; inblock = 1 } print substr($0, 5) > (out n); next }
  on && !/^    / && NF { inblock = 0 }' "$src/docs/pipelines.md"
[ -s block1 ] && [ -s block2 ] && [ -s block3 ] || { echo "the Slurm recipe was not found in docs/pipelines.md"; exit 1; }
mv block1 reduce.sbatch
# Two scans a task instead of a hundred, so that the array has several tasks.
sed 's/+ 99) \/ 100/+ 1) \/ 2/' block2 >submit.sh
cmp -s block2 submit.sh && { echo "the share size was not found in the submission lines"; exit 1; }
# The resubmission runs in the same session as the submission: the share
# count it set comes first.
{ echo "shards=\$(( (\$(grep -c . scans.txt) + 1) / 2 ))"; cat block3; } >resubmit.sh

row() {  # row FOLDER/NAME: the class column of that scan's row
  python3 - "$1" <<'EOF'
import csv, sys
rows = [r for r in csv.DictReader(open("reduced/table.csv")) if r["scan"].endswith(sys.argv[1] + ".vx2")]
print(rows[0]["class"] if len(rows) == 1 else f"{len(rows)} rows")
EOF
}

rc=0
bash submit.sh >submit.out 2>&1 || rc=$?
[ "$rc" -eq 1 ] || { echo "the table of an archive with a broken scan must end with status 1 (got $rc)"; cat submit.out; exit 1; }
[ "$(ls logs | wc -l)" -ge 2 ] || { echo "expected one log per task"; ls logs; exit 1; }
rows=$(($(python3 -c 'import csv; print(sum(1 for _ in csv.DictReader(open("reduced/table.csv"))))')))
[ "$rows" -eq "$total" ] || { echo "table has $rows rows for $total scans"; cat reduced/table.csv; exit 1; }
[ "$(row 2026/notes)" = failed ] || { echo "notes.vx2 should be failed"; cat reduced/table.csv; exit 1; }
for s in 2025/sample 2026/sample 2025/sum1 2026/sim1; do
  case $(row "$s") in ok|warnings) ;; *) echo "$s: $(row "$s")"; cat reduced/table.csv; exit 1 ;; esac
done
# Equal base names never share a folder, and the sample is the example's result.
cmp reduced/jobs/2025/sample/sample.gsas "$src/tests/e2e/cases/merlow_example_sample/after/sample.gsas"
cmp reduced/jobs/2026/sample/sample.gsas "$src/tests/e2e/cases/merlow_example_sample/after/sample.gsas"

# A job spoiled as a killed task would leave it: its merlow summary cut short
# and its pattern gone. Only the shards that hold a failed row are resubmitted.
summary=$(ls reduced/jobs/2026/sim2/merlow.*.summary.json | tail -1)
head -c 100 "$summary" >cut && mv cut "$summary"
rm reduced/jobs/2026/sim2/sim2.gsas
vx2 reduce --table --list scans.txt --root archive -o reduced >/dev/null 2>&1 || true
[ "$(row 2026/sim2)" = failed ] || { echo "a cut-short summary must be a failed row"; cat reduced/table.csv; exit 1; }
before=$(ls logs | wc -l)
rc=0
bash resubmit.sh >resubmit.out 2>&1 || rc=$?
[ "$rc" -eq 1 ] || { echo "notes.vx2 still fails: status 1 expected (got $rc)"; cat resubmit.out; exit 1; }
after=$(ls logs | wc -l)
shards=$(( (total + 1) / 2 ))
[ $((after - before)) -ge 1 ] && [ $((after - before)) -lt "$shards" ] ||
  { echo "expected only the failed shards to run again ($before -> $after logs of $shards shards)"; exit 1; }
[ "$(row 2026/sim2)" = ok ] || [ "$(row 2026/sim2)" = warnings ] ||
  { echo "sim2 was not recovered"; cat reduced/table.csv; exit 1; }
[ -s reduced/jobs/2026/sim2/sim2.gsas ]
[ "$(row 2026/notes)" = failed ]
echo "slurm: $total scans in $shards shards; $(cut -d, -f3 reduced/table.csv | sort | uniq -c | tr '\n' ' ')"
