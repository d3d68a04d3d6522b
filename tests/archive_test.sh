#!/bin/bash
# The GNU parallel recipe of docs/pipelines.md, run as written on the bundled
# example scans: every job leaves its results and summaries in its own
# directory, the sample's GSAS file is the one of the end-to-end case, and the
# merged table classes every job. Skipped (77) without GNU parallel.
#   archive_test.sh TESSUP MERLOW SOURCE_DIR
set -euo pipefail
tessup=$1 merlow=$2 src=$3
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir bin
ln -s "$tessup" bin/tessup
ln -s "$merlow" bin/merlow
export PATH="$work/bin:$PATH"
mkdir archive
cp "$src"/examples/{sample,vanadium,sum1,sum2}.vx2 archive/
cp "$src"/examples/sample.vx2 "archive/with blank.vx2"

# The recipe: the first indented block after the "## GNU parallel" heading,
# with the tool's path made absolute.
awk '/^## GNU parallel/ {on = 1; next}
     on && /^    / {print substr($0, 5); got = 1; next}
     got && !/^    / {exit}' "$src/docs/pipelines.md" |
  sed "s|tools/summaries-to-csv|$src/tools/summaries-to-csv|" >recipe.sh
grep -q 'parallel' recipe.sh || { echo "no recipe found in docs/pipelines.md"; exit 1; }
bash recipe.sh

for name in sample vanadium sum1 sum2 "with blank"; do
  for f in "$name.raw" "$name.gsas" "$name.inst" stat.check tessup.summary.json merlow.summary.json; do
    [ -s "work/$name/$f" ] || { echo "missing work/$name/$f"; exit 1; }
  done
done
cmp work/sample/sample.gsas "$src/tests/e2e/cases/merlow_example_sample/after/sample.gsas"
cmp work/sample/sample.inst "$src/tests/e2e/cases/merlow_example_sample/after/sample.inst"
cmp work/sample/sample.gsas "work/with blank/with blank.gsas" >/dev/null && {
  echo "the title card should carry each job's own name"; exit 1; }

# Every summary is valid against the schema (when python3-jsonschema is there).
for f in work/*/*.summary.json; do
  rc=0
  python3 "$src/tests/e2e/summary_query.py" "$src/docs/summary.schema.json" "$f" || rc=$?
  case $rc in 0|77) ;; *) echo "$f does not validate"; exit 1 ;; esac
done

# Ten summaries, none failed; the table has a header and one row each.
[ "$(wc -l <run.csv)" -eq 11 ] || { cat run.csv; exit 1; }
"$src/tools/summaries-to-csv" --fail work >/dev/null
if grep -q ',failed,' run.csv; then cat run.csv; exit 1; fi
echo "archive of $(ls archive | wc -l) scans reduced: $(cut -d, -f5 run.csv | sort | uniq -c | tr '\n' ' ')"
