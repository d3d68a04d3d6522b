#!/bin/sh
# tools/esd-ensemble on a small silicon ensemble: with --propagate-esd (and
# with -m) the scatter of the intensities across noise seeds matches the
# ESDs, the default's linearly interpolated ESDs are too large, neighbours
# are correlated only where values are interpolated, and only -m moves the
# peaks. The background offsets are left out (-o): estimated from each
# scan's own overlaps, they add a scatter that no ESD describes
# (docs/statistics.md). The same arguments give the same tables whatever
# the number of jobs. Skipped (77) without python3.
#   statistics_test.sh TESSUP MERLOW VX2 SOURCE_DIR
set -eu
tessup=$1 merlow=$2 vx2=$3 src=$4
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ensemble() {
  "$src/tools/esd-ensemble" --tessup "$tessup" --merlow "$merlow" --vx2 "$vx2" \
    --phase si --points 400 --merlow-flag=-o --format tsv "$@"
}

ensemble --seeds 24 >"$work/stats.tsv"
cat "$work/stats.tsv"
# Rows: mode points ratio_mean ratio_median corr1 corr2 gof, then
# peak hkl two-theta mode shift shift_se sd/su (angles in degrees).
awk -F '\t' '
  function fail(m) { print "FAIL: " m; bad = 1 }
  function near(x, lo, hi) { return x >= lo && x <= hi }
  $1 == "default" {
    seen++
    if (!($3 < 0.85)) fail("default var/ESD^2 " $3 " is not below 0.85")
    if (!near($5, 0.1, 0.4)) fail("default neighbour correlation " $5)
  }
  $1 == "-m" {
    seen++
    if (!near($3, 0.95, 1.05)) fail("-m var/ESD^2 " $3)
    if (!near($7, 0.95, 1.05)) fail("-m GOF " $7)
    if (!near($5, -0.05, 0.05)) fail("-m neighbour correlation " $5)
  }
  $1 == "--propagate-esd" {
    seen++
    if (!near($3, 0.95, 1.05)) fail("--propagate-esd var/ESD^2 " $3)
    if (!near($7, 0.95, 1.05)) fail("--propagate-esd GOF " $7)
    if (!near($5, 0.1, 0.4)) fail("--propagate-esd neighbour correlation " $5)
  }
  $1 == "peak" {
    peaks++
    if ($5 == "undefined") fail("peak " $2 " undefined in " $4)
    else if ($4 == "-m") { if ($5 > 0.002 || $5 < -0.002) moved++ }
    else if ($5 > 0.0015 || $5 < -0.0015) fail("peak " $2 " shifted by " $5 " degree in " $4)
  }
  END {
    if (seen != 3) fail("not three modes")
    if (peaks < 6) fail("no peak table")
    if (moved < 2) fail("-m did not move the peaks")
    exit bad
  }' "$work/stats.tsv"

ensemble --seeds 4 --peaks 2 --jobs 1 >"$work/one.tsv"
ensemble --seeds 4 --peaks 2 --jobs 3 >"$work/three.tsv"
cmp "$work/one.tsv" "$work/three.tsv"

# A program that fails ends the run with status 1 and its message.
status=0
"$src/tools/esd-ensemble" --tessup "$tessup" --merlow "$merlow" --vx2 "$vx2" --seeds 3 \
  --phase si --points 400 --merlow-flag=-L0 >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 1 ] && grep -q 'Invalid detector number' "$work/err" || {
  echo "a failing merlow: status $status"; cat "$work/err"; exit 1; }
echo "statistics ok"
